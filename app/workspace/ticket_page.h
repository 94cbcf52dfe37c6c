#pragma once

// The page of one job: app bar (title, time clock, customer-and-vehicle sheet, delete), in the
// shop modes the stage bar, the job's tabs by mode and the bottom navigation; a checked-out job
// in the shop modes shows its read-only view instead. The page names its job by id and follows
// the cloud: a job replaced by a new record gets a new page on the same tab, a job that is gone
// closes the page.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/records/model.h"
#include "app/ui/ui.h"

class Backdrop;
class ElidedLabel;
class QDialog;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// One tab of the job page: its id, label, key letter and icon.
struct JobTab {
  QString id;  // "writeup", "inspect", "parts", "invoice", "warranty", "chat"
  QString label;
  QChar letter;
  char32_t icon;
};
// The tabs the page shows for a shop, in order.
QList<JobTab> jobTabs(const Shop& shop);

// Who may press a stage's forward button: the rule reads the signed-in user's role (null: nobody
// signed in, who may act only until the team has a PIN) and the job's assignee.
bool mayAct(const Ticket& t, const User* me);
// Only a manager, or anybody while nobody is signed in and the team has no PIN, sends a job back
// a step.
bool mayStepBack(const User* me);
// The stage bar's second line: tag, who has the job, its tech and advisor, and whom it waits on.
QString whoLine(const Ticket& t, const User* me);

// File names of a job's documents and the checked-out banner.
QString roFileName(const Ticket& t);
QString invoiceFileName(const Ticket& t);
QString inspectionFileName(const Ticket& t);
QString closedBannerText(const Ticket& t);

class TicketPage : public Page {
  Q_OBJECT
 public:
  TicketPage(const Ticket& ticket, bool isNew = false, int tab = 0, QWidget* parent = nullptr);
  ~TicketPage() override;

  QString ticketId() const { return id_; }
  bool isNew() const { return isNew_; }
  int initialTab() const { return initialTab_; }
  int selectedTab() const { return selected_; }
  int generation() const { return generation_; }
  // The shown tabs' identity keys ("u0", "i0", ...) and views, in order.
  QStringList tabKeys() const;
  QWidget* tabView(int index) const;
  void selectTab(int index);

  // The change callback: every tab is made anew, the page rebuilt and the save scheduled.
  void _refresh();
  // Follows Cloud::changes: replaced job -> a fresh page on the same tab; gone -> closes.
  void _remote();

  // The app bar's and the stage bar's actions (also what their buttons run).
  QCoro::Task<> clockPressed();
  QCoro::Task<> _editInfo();
  QCoro::Task<> deleteJob();
  QCoro::Task<> forward();
  void sendBack();
  QCoro::Task<> addCorrection();

  // Who gets the job next: the user of the stored id, else the only one of the role, else the
  // one picked from a list (none when that was dismissed). Nobody of the role gives the empty
  // user of that role.
  static QCoro::Task<std::optional<User>> _pick(QWidget* context, QString role, QString storedId);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  struct TabView {
    QString key;
    QWidget* view;
  };

  Ticket* job() const;
  // Brings the frame in step with the job after a change made elsewhere: title and clock in
  // place; the stage bar, the checked-out view and the tab list are built again when what they
  // show moved. The tabs follow on their own.
  void follow();
  QString frameKey(const Ticket& t) const;
  // False once the page is leaving: an action resumed after a wait then leaves it alone.
  static bool alive(const QPointer<TicketPage>& page);
  void rebuild();
  void syncTabs(const QList<JobTab>& tabs, bool show);
  QWidget* makeTab(const JobTab& tab);
  QWidget* buildStageBar(const Ticket& t);
  QWidget* buildNavBar(const QList<JobTab>& tabs);
  QWidget* buildClosedView(const Ticket& t);
  void updateClock(const Ticket& t, bool shown);
  // Swaps a rebuilt part in; the old one leaves the tree now and is deleted later, since the
  // click that caused the rebuild may still be running inside it.
  void swapPart(QWidget*& slot, QWidget* fresh, QVBoxLayout* layout, int at);
  // Dismisses the dialogs open over the page, then closes it or puts `fresh` in its place.
  void leave(QWidget* fresh = nullptr);
  void move(const QString& target, const std::function<void(Ticket&)>& update, bool leaveAfter);
  QCoro::Task<> checkOut();

  QString id_;
  quint64 instance_;
  bool isNew_;
  int initialTab_;
  int selected_ = 0;
  int generation_ = 0;
  bool gone_ = false;
  bool shownOnce_ = false;
  QString frameKey_;  // what the built stage bar or checked-out view showed

  ElidedLabel* title_;
  QPushButton* clock_;
  Backdrop* backdrop_;
  QVBoxLayout* column_;
  QWidget* stageBar_ = nullptr;
  QWidget* closedView_ = nullptr;
  QWidget* navBar_ = nullptr;
  QStackedWidget* tabs_;
  QList<TabView> views_;
};

// The page of a warranty-only job: its whole body is the job's warranty form. It follows the
// cloud like the job page, so no edit goes to a record that was replaced.
class WarrantyOnlyPage : public Page {
  Q_OBJECT
 public:
  explicit WarrantyOnlyPage(const Ticket& ticket, QWidget* parent = nullptr);
  QString ticketId() const { return id_; }
  // "Warranty · " and the vehicle (or the quick story's year, make and model), else
  // "Warranty story".
  static QString titleFor(const Ticket& t);
  void _remote();

 private:
  QString id_;
  quint64 instance_;
  bool gone_ = false;
};

// Takes a job's page off the stack: first the dialogs open over it are answered as dismissed
// (so the actions waiting on them stop), then the page closes, or `fresh` takes its place.
void leavePage(QWidget* page, QWidget* fresh = nullptr);
