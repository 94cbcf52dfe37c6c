#pragma once

// The inspect tab's "Jobs and recommendations": a priced summary, one editable card per
// recommended job, and "Add a service" with the job picker over the shop's job catalogue.

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/records/model.h"
#include "app/ui/controls.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The tab's job, looked up at each use (null when it is gone), and its save rule: change the
// job, show the change, schedule the save.
using JobRef = std::function<Ticket*()>;
using SetRule = std::function<void(const std::function<void(Ticket&)>&)>;

// The card of one recommended job, tied to the job's id.
class RecCard : public QFrame {
  Q_OBJECT
 public:
  RecCard(const QString& recId, JobRef job, SetRule set, QWidget* parent = nullptr);
  QString recId() const { return recId_; }
  // Shows the recommended job's present values: its amount (`recValue`)
  // and its hours at `rate`, the rate the job's estimates are worked out at (`jobRate`).
  void refresh(const Rec& rec, double rate, double amount);

  QComboBox* jobChoice() const { return job_; }

 private:
  // Changes this card's recommended job through the tab's save rule.
  void change(const std::function<void(Rec&)>& fn);

  QString recId_;
  JobRef ticket_;
  SetRule set_;
  QFrame* bar_;
  QLabel* head_;
  QLabel* price_;
  QComboBox* job_;
  QString listedFor_;  // the name the dropdown's entries were made for
  QLabel* labor_;
  QPushButton* noParts_;
  QWidget* partNo_;
  Field* correction_;
  Field* note_;
  QList<QPushButton*> status_;
};

class RecsSection : public Section {
  Q_OBJECT
 public:
  RecsSection(JobRef job, SetRule set, QWidget* parent = nullptr);
  void refresh(const Ticket& t);
  // "Add a service": picks a job name and adds it as a recommended job.
  QCoro::Task<> addService();
  RecCard* card(const QString& recId) const;
  // The cards in the order shown.
  QList<RecCard*> cards() const;

 private:
  JobRef job_;
  SetRule set_;
  QLabel* empty_;
  QWidget* summary_;
  QVBoxLayout* summaryRows_;
  QStringList summaryShown_;  // what the summary rows show, so an unchanged one stays
  bool shownOnce_ = false;    // the cards of the first refresh were there to begin with
  QVBoxLayout* cardList_;
  QHash<QString, QPointer<RecCard>> cards_;
};

// The searchable list of job names; `chosen` carries the picked name or the typed one.
// The job picker: a search field over the shop's canned jobs (each with its price at the shop's
// labour rate) and the catalogue's names. The field is the one Tab stop; Down enters the rows,
// Up and Down move between them, Return or Space (or a press through the accessibility tree)
// chooses one, and Return in the field chooses the first row.
class JobPicker : public QWidget {
  Q_OBJECT
 public:
  explicit JobPicker(const QStringList& names, const QList<CannedJob>& canned = {}, double rate = 0,
                     QWidget* parent = nullptr);
  QLineEdit* search() const { return search_; }
  // The rows shown: "Add \"...\"" first when offered, then the matching canned jobs, then the
  // matching names.
  QStringList rows() const;
  QList<QPushButton*> shownRows() const;

 Q_SIGNALS:
  void chosen(const QString& name);
  void cannedChosen(const QString& id);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fill();
  QPushButton* addRow(const QString& text, const QString& objectName);
  void step(QPushButton* from, int by);
  // The row Tab reaches after the search: the first shown, or the one the arrow keys last reached.
  void makeStop(QPushButton* row);
  QStringList names_;
  QList<CannedJob> canned_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  QVBoxLayout* rowsLayout_;
  QPushButton* add_;
  QList<QPushButton*> cannedRows_;
  QList<QPushButton*> nameRows_;
  QPushButton* stop_ = nullptr;
};

// What the job picker gave: a job name, or a canned job's id.
struct PickedJob {
  QString name;
  QString cannedId;
};

// Opens the job picker in a sheet; the choice, or none when dismissed.
QCoro::Task<std::optional<PickedJob>> pickJob(QWidget* context);

// The recommended job a canned job adds: its name, note, hours and part lines (fresh ids).
Rec recFromCanned(const CannedJob& c);

// A canned job's price at the shop's labour rate.
double cannedPrice(const CannedJob& c, double rate);

// "1.5", "2.0": hours with at least one decimal.
QString hoursText(double hours);
