#pragma once

// The home page: the shop's jobs (as a stage dashboard in the shop modes, else a plain list),
// search, History, selection with archive and restore, new jobs and warranty stories, demo jobs,
// the tools menu, and after the first frame the first-run steps.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <functional>
#include <QString>

#include "app/records/model.h"
#include "app/ui/ui.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QLabel;

// Dashboard columns for the width it has: 3 from 1250 px, 2 from 760 px, else 1.
int dashboardColumns(int width);
// A job's search text: its 14 parts joined by single spaces, lower-cased.
QString searchText(const Ticket& t);
// Age of a time: "just now", "5m ago", "3h ago", "2d ago".
QString agoText(const DateTime& time);
// The greeting for an hour of the day, before any name.
QString greetingFor(int hour);
// Month/day/year without leading zeros, in local time.
QString shortDate(const DateTime& t);

class HomePage : public Page {
  Q_OBJECT
 public:
  // `runStartup`: run the first-run steps after the first frame (tests may start them by hand).
  // `waitForJobs`, when given, is called before the page first reads the records (start-up may
  // still be reading them on a worker).
  explicit HomePage(bool runStartup = true, QWidget* parent = nullptr,
                    const std::function<void()>& waitForJobs = {});
  // Long lists show their first page and a "Show all" button that opens the rest.
  static constexpr int kFirstPage = 40;
  // The first frame builds the cards and rows that fill the window; the rest are built right
  // after it. Each is counted at the least height it can take, so the first frame is never
  // short: a dashboard card's row, a job or story row, what stands above the list.
  static constexpr int kLeastCardRow = 150;
  static constexpr int kLeastRow = 56;
  static constexpr int kLeastAboveList = 120;
  static constexpr int kLeastAboveCards = 300;
  ~HomePage() override;
  // Whether cards and rows the first frame left out are still being built.
  bool filling() const { return !deferred_.isEmpty(); }

  // State of the page (not stored).
  QString _query;
  bool _history = false;
  QSet<QString> _selected;
  QString _viewChoice;

  // The dashboard view: the picked one, else "mine" for a non-manager, else "all".
  QString _view() const;
  QList<const Ticket*> visibleJobs() const;
  QList<const Ticket*> searchedJobs() const;
  static QColor statusColor(const Ticket& t);

  // Redraws everything but the search field from the records.
  void rebuild();
  void refreshFromRecords() override { rebuild(); }
  // Names the page for the screen reader: "Home", or "History" with what it holds.
  void tellWhere();
  // True while the sign-in step waits for the cloud start: the page takes no input.
  bool isBusy() const { return busy_; }

  // Actions.
  void _new();
  void _newWarranty();
  QCoro::Task<> _startAppt(Appt& appt);
  QCoro::Task<> _open(const Ticket& t, bool isNew = false);
  QCoro::Task<> _tool(QString value);
  QCoro::Task<> _openCloud();
  QCoro::Task<> _openSettings();
  QCoro::Task<> _archiveSelected();
  QCoro::Task<> _restore(QString id);
  QCoro::Task<> _loadDemo();
  QCoro::Task<> _removeDemo();

  // First run and people (first_run.cpp).
  QCoro::Task<> _pickMode(bool first = false);
  QCoro::Task<> _signIn();
  QCoro::Task<> _switchUser(bool force = false);
  QCoro::Task<> _assignAdvisor(QString id);
  QCoro::Task<> _accept(QString id);
  // The steps after the first frame: mode, sign-in, then the silent update check.
  QCoro::Task<> startupChain();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Dashboard pieces (dashboard.cpp).
  QWidget* _dashboard(const QList<const Ticket*>& jobs);
  QWidget* _roCard(const Ticket& t, QWidget* parent = nullptr);
  QWidget* storyRow(const Ticket& t, QWidget* parent);
  QWidget* _hero();
  QWidget* _welcome();
  QWidget* _warrantyBox();
  QWidget* _modeOption(class AppDialog* dialog, const QString& mode, char32_t icon,
                       const QString& title, const QString& description);

  QWidget* plainRow(const Ticket& t, QWidget* parent);
  // A whole long list of jobs, of which only the cards near what the page shows exist.
  class LazyGrid* lazyJobs(const QList<const Ticket*>& jobs, QWidget* parent, int spacing,
                           std::function<QWidget*(const Ticket&, QWidget*)> make);
  QPushButton* showAllButton(int count, QWidget* parent, std::function<void()> open);
  // After a page of a list: "Show all N" while it shows `shown` of `total`, or a busy line
  // while it shows all but the rest of the open jobs has not arrived.
  void pageEnd(class QBoxLayout* l, QWidget* parent, bool all, qsizetype shown, qsizetype total,
               std::function<void()> open);
  // Stands where History or search results will be once the rest of the history arrives.
  QWidget* historyBusy(QWidget* parent);
  // A "…" for a figure that waits for the rest of the open jobs.
  static QString figure(qsizetype n, bool known);
  void buildActions();
  void toggleSelected(const QString& id);
  // Whether the signed-in person holds `role` now (AppData::can); when not, says so and
  // redraws the page without what they may not use.
  bool mayNow(const QString& role);
  // The current user, their rights and the team as they bear on rights.
  static QString rightsKey();
  // Rights follow whoever is signed in at once: a switch of user ends a selection, a page the
  // new person may not use closes, and a person taken off the team (or given another role)
  // while signed in is signed out and the picker comes.
  void followRights();
  // Gives the focus to the shown row or card of that job.
  void focusJob(const QString& id);
  void setBusy(bool on);
  void placeOverlays();
  static Ticket* find(const QString& id);

  // Builds a card or row now, or after the first frame once the window is filled: `height` is
  // the least height it takes on the page (a card's share of its row).
  void place(int height, std::function<void()> build);
  // Counts `height` of the page as filled before the first frame.
  void fillFirstScreen(int height);
  void runDeferred();
  // Has the scroll area size the page again once its layouts have run.
  void relayoutPage();

  bool runStartup_;
  int firstScreen_ = -1;                       // height the first frame still fills (-1: all)
  QList<std::function<void()>> deferred_;      // cards and rows left for after the first frame
  bool deferPosted_ = false;
  bool busy_ = false;
  bool showAllRows_ = false;           // the plain list / History shows every row
  QSet<QString> showAllGroups_;        // stage groups that show every card
  bool showAllStories_ = false;        // the warranty stories show every row
  QString rightsKey_;
  std::optional<User> signedIn_;  // who was signed in when the rights were last followed
  bool switching_ = false;        // the user picker is up
  int signIns_ = 0;               // people signed in through the picker so far
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QWidget* actionsBox_ = nullptr;
  QWidget* top_ = nullptr;
  QLineEdit* search_;
  QWidget* list_ = nullptr;
  QWidget* fab_;
  QWidget* busyOverlay_;
  QLabel* busyText_;
  QPixmap backdrop_;  // the background picture at a quarter of the page size
};

// A line of parts joined by "  ·  ".
QString joinDots(const QStringList& parts);
