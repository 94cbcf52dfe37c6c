#pragma once

// The shop tools: customers and their vehicles, reports, the appointments calendar, and the
// editors of the canned jobs and the parts-pricing matrix. The figures come from
// app/records/customers.h and app/records/report.h; these pages derive them again when what
// they show changes, never while painting.

#include <QCoro/QCoroTask>
#include <QDate>
#include <functional>

#include "app/records/customers.h"
#include "app/records/model.h"
#include "app/shop_tools/tool_page.h"

class LazyGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

class CustomersPage : public ToolPage {
  Q_OBJECT
 public:
  using Open = std::function<void(const Ticket&)>;
  explicit CustomersPage(Open open, QWidget* parent = nullptr);

  // Rows shown before "Show all" on every tab.
  static constexpr int kFirstPage = 50;

 private:
  // A job as it stood in the job list when the lists were derived: found at that place while it
  // is still there, else by its id, so a row never holds a pointer the list may have dropped.
  struct JobAt {
    QString id;
    qsizetype at = -1;
  };
  struct Row {
    QString name, phone, email;
    QList<JobAt> jobs;  // newest first
  };
  struct DueRow {
    QString name, phone, email, vehicle;
    DateTime due;
    JobAt newest;
  };
  struct DeclinedRow {
    JobAt job;
    QString recId;
    double value = 0;
  };
  // Derives the three lists from the jobs again (and the search's matches), then shows them.
  void derive();
  // Shows the current tab: in place when it is already shown, so only the cards near the view
  // are made again.
  void showList();
  qsizetype listSize(int tab) const;
  QWidget* card(int tab, qsizetype index, QWidget* parent);
  QWidget* customerCard(const Row& r, QWidget* parent);
  QWidget* dueCard(const DueRow& r, QWidget* parent);
  QWidget* declinedCard(const DeclinedRow& r, QWidget* parent);
  void openCustomer(const QString& key);
  void openJob(const QString& ticketId);
  void followedUp(const QString& ticketId, const QString& recId);

  Open onOpen_;
  QString search_;
  bool showAll_ = false;
  QTabBar* tabs_;
  QLineEdit* searchField_;
  QWidget* list_;
  int listTab_ = -1;  // the tab list_ shows
  QLabel* intro_ = nullptr;
  QLabel* empty_ = nullptr;
  LazyGrid* grid_ = nullptr;
  QPushButton* more_ = nullptr;
  QList<Row> rows_;
  QList<qsizetype> matching_;  // the rows the search finds, in order
  QList<DueRow> due_;
  QList<DeclinedRow> declined_;
  double declinedSum_ = 0;
};

// One customer: contact, then every vehicle's heading followed by its visits in one lazy list,
// so a fleet with thousands of visits opens as quickly as a customer with a few.
class CustomerPage : public ToolPage {
  Q_OBJECT
 public:
  CustomerPage(const Customer& customer, CustomersPage::Open open, QWidget* parent = nullptr);

 private:
  struct Vehicle {
    QString title, vin, due;
  };
  // A vehicle's heading (no job) or one of its visits, found again by id when its card is made.
  struct Entry {
    qsizetype vehicle = 0;
    QString jobId;
    qsizetype at = -1;
  };
  QWidget* entryCard(qsizetype index, QWidget* parent);

  CustomersPage::Open onOpen_;
  QList<Vehicle> vehicles_;
  QList<Entry> entries_;
};

class CalendarPage : public ToolPage {
  Q_OBJECT
 public:
  using Start = std::function<QCoro::Task<>(Appt&)>;
  explicit CalendarPage(Start start, QWidget* parent = nullptr);

  QDateTime selected() const { return selected_; }
  // The working copy an appointment dialog edits; a test answers it in place of a user.
  struct Draft {
    QDateTime start;
    qint64 minutes = 60;
    QString customer, phone, email, vehicle, reason;
  };
  // Steps the selected day by whole weeks.
  void stepWeek(int weeks);
  // Selects a day (the week strip shows its week), as tapping its cell does; `chooseDay` does it
  // from the keyboard, the focus going with the selection.
  void selectDay(QDate d);
  void chooseDay(QDate d);
  // The appointments of the selected day in start order.
  QList<const Appt*> dayAppointments() const;
  // Writes the dialog's answer into the appointment with that id (appending a new one) or
  // deletes it, as the dialog's "Save" and "Delete" do.
  void saveAppt(const Appt& appt, const Draft& draft);
  void deleteAppt(const QString& id);
  // "Car is here": hands the appointment to the start callback, then redraws.
  QCoro::Task<> carIsHere(QString id);

 private:
  void rebuild();
  QCoro::Task<> edit(std::optional<QString> id);

  Start start_;
  QDateTime selected_;
};

class ReportsPage : public ToolPage {
  Q_OBJECT
 public:
  explicit ReportsPage(QWidget* parent = nullptr);

  static QString _pct(double fraction);
  static QWidget* _stat(const QString& label, const QString& value, const QString& sub = {});

 private:
  void rebuild();
  QString range_ = QStringLiteral("month");
};

class CannedJobsPage : public ToolPage {
  Q_OBJECT
 public:
  explicit CannedJobsPage(QWidget* parent = nullptr);

 private:
  void rebuild();
};

class MatrixPage : public ToolPage {
  Q_OBJECT
 public:
  explicit MatrixPage(QWidget* parent = nullptr);
  static QString examples();

 private:
  void rebuild();
};

// "8:05 AM", "12:00 PM".
QString apptTime(const QTime& t);
// "30 min", "1 hr" (whole hours, the rest dropped).
QString lengthText(qint64 minutes);
// The reminder an appointment's contact buttons send.
QString reminderText(const Appt& a, const Shop& shop);
