#pragma once

// The job page's "Write-up" tab: repair order numbers, the Tell it card, customer and vehicle
// (VIN decoding, vehicle history, contact buttons), walk-around photos, drop-off checks,
// customer concerns and the drop-off authorisation. It names its job by id and looks the job
// up in AppData at each use, so a cloud change that replaces the record never leaves it
// writing to a stale one.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/records/model.h"
#include "app/workspace/job_view.h"

class Field;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TellItCard;

class WriteUpTab : public JobView {
  Q_OBJECT
 public:
  // `onChanged` is the job page's refresh; only the Tell it card calls it.
  WriteUpTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent = nullptr);

  // The walk-around spots, row by row as the grid shows them (an empty name is the car).
  static const QList<QStringList>& spotRows();

  // Shows the job's present values (derived texts, chips, lists).
  void refresh() override;
  // The decode button's action; completes when the answer is shown.
  QCoro::Task<> decode();
  // Opens the photo sheet of a walk-around spot.
  void openSpot(const QString& spot);

  int vehicleGeneration() const { return generation_; }
  bool decoding() const { return decoding_; }
  TellItCard* tellIt() const { return tellIt_; }

 private:
  Ticket* job() const;
  // The edit step: change the job, show it, schedule the save.
  void edit(const std::function<void(Ticket&)>& change);
  void assignNumbers();
  void assignWith(const QList<ShopCounter>& counters, const QList<qint64>& numbers);
  QWidget* repairOrder();
  QWidget* customerAndVehicle();
  QWidget* walkaround();
  QWidget* dropOffChecks();
  QWidget* concerns();
  QWidget* spotTile(const QString& spot, char32_t icon);
  QWidget* yesNo(const QString& name, const QString& label,
                 std::function<std::optional<bool>(const Ticket&)> get,
                 std::function<void(Ticket&, std::optional<bool>)> set,
                 const QString& no = QStringLiteral("No"), bool yesIsBad = false);
  void buildVehicleField(const Ticket& t);
  void buildConcernCards(const Ticket& t);
  void showHistory(const Ticket& t);
  void showContacts(const Ticket& t);

  QString id_;
  std::function<void()> onChanged_;
  int generation_ = 0;
  bool decoding_ = false;
  QList<std::function<void(const Ticket&)>> refreshers_;

  TellItCard* tellIt_ = nullptr;
  QVBoxLayout* vehicleBox_ = nullptr;
  QPointer<Field> vehicle_;
  QToolButton* decodeButton_ = nullptr;
  QWidget* spinner_ = nullptr;
  QVBoxLayout* historyBox_ = nullptr;
  QVBoxLayout* contactBox_ = nullptr;
  QString contactsFor_;
  QVBoxLayout* concernList_ = nullptr;
  QList<QPointer<Field>> serviceFields_;
};
