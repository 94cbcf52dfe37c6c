#pragma once

// The job page's "Inspect" tab: the Tell it card, tires and brakes around a drawing of the car,
// alignment findings, the inspection checklist, the recommended jobs and the customer report.
// It names its job by id and looks the job up in AppData at each use, so a cloud change that
// replaces the record never leaves it writing to a stale one.

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/records/model.h"
#include "app/workspace/job_view.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class RecsSection;
class TellItCard;

class InspectTab : public JobView {
  Q_OBJECT
 public:
  // `onChanged` is the job page's refresh, called by the Tell it card, "Recommend 4 wheel
  // alignment" and the invoice button.
  InspectTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent = nullptr);

  // The save rule of every edit here: change the job, show it, schedule the debounced save.
  void set(const std::function<void(Ticket&)>& change);
  // Shows the job's present values.
  void refresh() override;

  // The actions with a page-wide effect.
  void recommendAlignment();
  void convertToInvoice();
  void convertWith(std::optional<qint64> invoiceNo);
  void markAllOk();
  // Opens or closes a checklist section's card.
  void toggleSection(const QString& title);

  // The grade a pad thickness gives a checklist item: "g" from 6 mm, "y" from 3, else "r".
  static QString padGrade(qint64 mm);
  // Keeps a pad item's mark in step after a tire's pad reading changed.
  static void padToChecklist(Ticket& t, const QString& position);

  TellItCard* tellIt() const { return tellIt_; }
  RecsSection* recs() const { return recs_; }

 private:
  Ticket* job() const;
  QWidget* tiresAndBrakes(const Ticket& t);
  QWidget* tireBox(const QString& position);
  QWidget* alignment(const Ticket& t);
  QWidget* checklist();
  QWidget* checklistSection(int index);
  QWidget* itemRow(const QString& item, QWidget* parent);
  QWidget* padRow(const QString& item, QWidget* parent);
  QWidget* customerReport(const Ticket& t);

  QString id_;
  std::function<void()> onChanged_;
  QList<std::function<void(const Ticket&)>> refreshers_;
  TellItCard* tellIt_ = nullptr;
  RecsSection* recs_ = nullptr;
};
