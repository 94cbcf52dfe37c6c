#include "app/home/startup.h"

#include <QHash>
#include <QLabel>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "platform/clients/sqlite_kv_store.h"
#include "tests/home/shell_fixture.h"

using StartUp = ShellTest;

TEST_F(StartUp, LoadsTheStoreSetsTheHookAndShowsHome) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  {
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store);
    Ticket t;
    t.vehicle = "2019 Honda Civic";
    opened.store->setString("tickets_v1", QString::fromStdString(Json::array({t.toJson()}).dump()));
  }
  std::unique_ptr<QWidget> root(startApplication(path));
  ASSERT_TRUE(root->findChild<HomePage*>());
  ASSERT_EQ(AppData::i().tickets.size(), 1);
  EXPECT_EQ(AppData::i().tickets[0].vehicle, "2019 Honda Civic");
  EXPECT_TRUE(bool(AppData::i().afterSave));
  // The cloud and the first-run steps start after the first frame: nothing queued by showing
  // the window may open the first step's dialog before the home page has been painted.
  AppData::i().shop.mode.clear();
  root->show();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(waitDialog("modeDialog", 0));
  EXPECT_TRUE(waitDialog("modeDialog"));
  EXPECT_TRUE(QTest::qWaitFor([] { return Cloud::i().hasStarted(); }));
  EXPECT_FALSE(Cloud::i().available);

  // A second copy of the application gets the reason instead of the jobs.
  AppData::i().tickets.clear();
  std::unique_ptr<QWidget> second(startApplication(path));
  auto* why = second->findChild<QLabel*>("storeProblem");
  ASSERT_TRUE(why);
  EXPECT_FALSE(why->text().isEmpty());
  EXPECT_EQ(why->textFormat(), Qt::PlainText);
  EXPECT_FALSE(second->findChild<HomePage*>());
  EXPECT_TRUE(AppData::i().tickets.isEmpty());
  root.reset();
  AppData::i().load(*store);
}

// Built in place, down from the engine's view, the first screen is not styled a second time
// when the root is placed and shown (a root built apart is styled again there, widget by widget,
// under the application's style sheet).
TEST_F(StartUp, BuildsTheRootInPlaceSoPlacingItStylesNothingAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  {
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store);
    Json jobs = Json::array();
    for (int i = 0; i < 6; ++i) {
      Ticket t;
      t.vehicle = QStringLiteral("2019 Honda Civic %1").arg(i);
      jobs.push_back(t.toJson());
    }
    opened.store->setString("tickets_v1", QString::fromStdString(jobs.dump()));
  }
  class StyleCount : public QObject {
   public:
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::StyleChange) ++counts[o];
      return false;
    }
    QHash<QObject*, int> counts;
  } styled;
  QWidget window;
  auto* view = new QWidget(&window);
  auto* layout = new QVBoxLayout(view);
  QWidget* root = startApplication(path, view);
  EXPECT_EQ(root->parentWidget(), view);
  auto* home = root->findChild<HomePage*>();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->parentWidget(), VelmoraApp::of(home)->pages());

  qApp->installEventFilter(&styled);
  layout->addWidget(root);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  qApp->removeEventFilter(&styled);
  const QList<QWidget*> widgets = root->findChildren<QWidget*>() << root;
  EXPECT_GT(widgets.size(), 50);
  for (QWidget* w : widgets)
    EXPECT_EQ(styled.counts.value(w), 0)
        << w->metaObject()->className() << " " << w->objectName().toStdString();
  delete root;
  AppData::i().load(*store);
}

// In the program the root sits inside the host's window under the opaque home page, so the
// root itself is never painted: what follows the first frame must run all the same, and a
// widget that is never shown gets it after the fall-back time.
TEST_F(StartUp, WhatFollowsTheFirstFrameRunsUnderAnOpaquePage) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  {
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store);
    Ticket closed;
    closed.stage = QStringLiteral("closed");
    opened.store->setString("tickets_v1",
                            QString::fromStdString(Json::array({closed.toJson()}).dump()));
  }
  QWidget window;
  auto* view = new QWidget(&window);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* root = startApplication(path, view);
  layout->addWidget(root);
  window.resize(900, 700);
  view->resize(900, 700);
  int rootPaints = 0;
  class PaintCount : public QObject {
   public:
    explicit PaintCount(int* n) : n_(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n_;
      return false;
    }
    int* n_;
  } count(&rootPaints);
  root->installEventFilter(&count);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(QTest::qWaitFor([] { return Cloud::i().hasStarted(); }, 1000));
  EXPECT_TRUE(QTest::qWaitFor([] { return AppData::i().historyComplete(); }, 1000));
  EXPECT_EQ(rootPaints, 0) << "the fixture no longer covers the root";
  root->removeEventFilter(&count);
  delete root;
  AppData::i().load(*store);

  bool ran = false;
  QWidget hidden;
  afterFirstFrame(
      &hidden, [&ran] { ran = true; }, 50);
  EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 2000));
}

// A store whose recovery a crash cut short (the damaged copy lies there, the store does not):
// the start finishes it, and says so before any first-run step, which follows once it is read.
TEST_F(StartUp, AnInterruptedRecoveryIsFinishedAndToldBeforeTheFirstRunSteps) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velmora_store.sqlite");
  {
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store);
    Json jobs = Json::array();
    for (int i = 0; i < 3; ++i) {
      Ticket t;
      t.customer = QStringLiteral("Kept customer %1").arg(i);
      jobs.push_back(t.toJson());
    }
    ASSERT_TRUE(opened.store->setString("tickets_v1", QString::fromStdString(jobs.dump())));
  }
  const QString kept = dir.filePath("velmora_store.damaged-2026-03-02-101500.sqlite");
  ASSERT_TRUE(QFile::rename(path, kept));

  std::unique_ptr<QWidget> root(startApplication(path));
  ASSERT_TRUE(root->findChild<HomePage*>());
  AppData::i().shop.mode.clear();  // the first run asks for the mode
  root->show();
  QDialog* told = waitDialog("storeRecoveredDialog", 5000);
  ASSERT_TRUE(told);
  const QString text = told->findChild<QLabel*>("storeRecoveredText")->text();
  EXPECT_TRUE(text.contains("cut short")) << text.toStdString();
  EXPECT_TRUE(text.contains("3 jobs are now in the list.")) << text.toStdString();
  EXPECT_TRUE(text.contains(QDir::toNativeSeparators(kept))) << text.toStdString();
  EXPECT_EQ(AppData::i().tickets.size(), 3);
  QTest::qWait(300);
  EXPECT_FALSE(dialogOpen("modeDialog"));  // not over or under the notice
  click(told->findChild<QAbstractButton*>("ok"));
  EXPECT_TRUE(waitDialog("modeDialog"));
  root.reset();
  AppData::i().load(*store);
}

// A start that fails shows why with a Try again that, once the cause is gone, goes on into the
// program without a restart.
TEST_F(StartUp, TryAgainStartsTheProgramOnceTheStoreOpens) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  auto holder = SqliteKvStore::open(path);
  ASSERT_TRUE(holder.store);
  Ticket t;
  t.customer = QStringLiteral("Waiting customer");
  ASSERT_TRUE(holder.store->setString("tickets_v1",
                                      QString::fromStdString(Json::array({t.toJson()}).dump())));

  QWidget* placed = nullptr;
  std::unique_ptr<QWidget> root(
      startApplication(path, nullptr, [&placed](QWidget* w) { placed = w; }));
  EXPECT_FALSE(root->findChild<HomePage*>());
  EXPECT_TRUE(root->findChild<QLabel*>("storeProblem")->text().endsWith("then press Try again."));
  auto* again = root->findChild<QAbstractButton*>("storeTryAgain");
  ASSERT_TRUE(again);

  // Still held: Try again shows the reason again.
  click(again);
  ASSERT_TRUE(QTest::qWaitFor([&placed] { return placed != nullptr; }, 3000));
  std::unique_ptr<QWidget> second(placed);
  EXPECT_FALSE(second->findChild<HomePage*>());
  placed = nullptr;

  holder.store.reset();
  click(second->findChild<QAbstractButton*>("storeTryAgain"));
  ASSERT_TRUE(QTest::qWaitFor([&placed] { return placed != nullptr; }, 3000));
  std::unique_ptr<QWidget> started(placed);
  ASSERT_TRUE(started->findChild<HomePage*>());
  ASSERT_EQ(AppData::i().tickets.size(), 1);
  EXPECT_EQ(AppData::i().tickets[0].customer, "Waiting customer");
  started.reset();
  AppData::i().load(*store);
}

// A store without jobs beside a damaged copy that holds some (an older build's crash left it so):
// the start asks before anything is loaded. Start without them opens the store as it is, and the
// next start asks again; Recover the jobs brings them back with the copy's shop settings and
// tells what became of both files before any first-run step.
TEST_F(StartUp, JobsLeftInADamagedCopyAreOfferedBeforeAnythingLoads) {
  struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath("velmora_store.sqlite");
    QString kept = dir.filePath("velmora_store.damaged-2026-03-02-101500.sqlite");
  };
  auto stranded = [](Folder& f) {
    ASSERT_TRUE(SqliteKvStore::open(f.path).store);  // the store an empty start made
    const QString full = f.dir.filePath("full.sqlite");
    {
      auto opened = SqliteKvStore::open(full);
      ASSERT_TRUE(opened.store);
      AppData d;
      d.load(*opened.store);
      d.shop.name = QStringLiteral("Copy Motors");
      for (int i = 0; i < 3; ++i) {
        Ticket t;
        t.customer = QStringLiteral("Copied customer %1").arg(i);
        d.tickets.append(t);
      }
      ASSERT_EQ(d.saveLocalOnly(), "");
    }
    ASSERT_TRUE(QFile::rename(full, f.kept));
  };
  QWidget* placed = nullptr;
  auto place = [&placed](QWidget* w) { placed = w; };
  auto choose = [&placed](QWidget* page, const char* name) -> std::unique_ptr<QWidget> {
    placed = nullptr;
    auto* button = page->findChild<QAbstractButton*>(name);
    if (!button) return nullptr;
    click(button);
    if (!QTest::qWaitFor([&placed] { return placed != nullptr; }, 5000)) return nullptr;
    return std::unique_ptr<QWidget>(placed);
  };

  Folder skipped;
  stranded(skipped);
  std::unique_ptr<QWidget> asked(startApplication(skipped.path, nullptr, place));
  EXPECT_FALSE(asked->findChild<HomePage*>());
  auto* why = asked->findChild<QLabel*>("strandedJobs");
  ASSERT_TRUE(why);
  EXPECT_TRUE(why->text().contains("from 2 March 2026, 10:15 holds 3 jobs"))
      << why->text().toStdString();
  EXPECT_TRUE(why->text().contains(QDir::toNativeSeparators(skipped.kept)));
  std::unique_ptr<QWidget> without = choose(asked.get(), "strandedSkip");
  ASSERT_TRUE(without);
  ASSERT_TRUE(without->findChild<HomePage*>());
  EXPECT_TRUE(AppData::i().tickets.isEmpty());

  Folder recovered;
  stranded(recovered);
  std::unique_ptr<QWidget> again(startApplication(recovered.path, nullptr, place));
  std::unique_ptr<QWidget> started = choose(again.get(), "strandedRecover");
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->findChild<HomePage*>());
  AppData::i().shop.mode.clear();  // the first run asks for the mode
  started->show();
  QDialog* told = waitDialog("storeRecoveredDialog", 5000);
  ASSERT_TRUE(told);
  const QString text = told->findChild<QLabel*>("storeRecoveredText")->text();
  EXPECT_TRUE(
      text.contains("recovered the jobs from the damaged copy: 3 jobs are now in the list."))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QDir::toNativeSeparators(recovered.kept))) << text.toStdString();
  EXPECT_TRUE(text.contains("velmora_store.replaced-")) << text.toStdString();
  EXPECT_EQ(AppData::i().tickets.size(), 3);
  EXPECT_EQ(AppData::i().shop.name, "Copy Motors");
  EXPECT_FALSE(dialogOpen("modeDialog"));
  click(told->findChild<QAbstractButton*>("ok"));
  EXPECT_TRUE(waitDialog("modeDialog"));

  // The store left without its jobs asks again at its next start.
  std::unique_ptr<QWidget> next(startApplication(skipped.path, nullptr, place));
  EXPECT_TRUE(next->findChild<QLabel*>("strandedJobs"));
  next.reset();
  without.reset();
  started.reset();
  AppData::i().load(*store);
}

// A damaged copy whose jobs the store lacks is offered at every start, even once the store has
// jobs of its own: Start without them, make a job, start again: asked again. Recover the jobs
// joins the copy's jobs to the one made since, whose work order the copy's jobs already use and
// which gets the next one; Forget this copy stops the asking and leaves the file where it is.
TEST_F(StartUp, ADamagedCopyWithJobsIsOfferedUntilRecoveredOrForgotten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velmora_store.sqlite");
  const QString kept = dir.filePath("velmora_store.damaged-2026-03-02-101500.sqlite");
  ASSERT_TRUE(SqliteKvStore::open(path).store);  // the store an empty start made
  {
    const QString full = dir.filePath("full.sqlite");
    auto opened = SqliteKvStore::open(full);
    ASSERT_TRUE(opened.store);
    AppData d;
    d.load(*opened.store);
    for (int i = 0; i < 3; ++i) {
      Ticket t;
      t.customer = QStringLiteral("Copied customer %1").arg(i);
      t.workOrder = 5001 + i;
      t.ro = QString::number(5001 + i);
      d.tickets.append(t);
    }
    d.shop.nextWorkOrder = 5004;
    ASSERT_EQ(d.saveLocalOnly(), "");
  }
  ASSERT_TRUE(QFile::rename(dir.filePath("full.sqlite"), kept));
  QTemporaryDir other;  // a start elsewhere lets go of the store
  auto letGo = [&other] { delete startApplication(other.filePath("s.sqlite")); };

  QWidget* placed = nullptr;
  auto place = [&placed](QWidget* w) { placed = w; };
  auto choose = [&placed](QWidget* page, const char* name) -> std::unique_ptr<QWidget> {
    placed = nullptr;
    auto* button = page ? page->findChild<QAbstractButton*>(name) : nullptr;
    if (!button) return nullptr;
    click(button);
    if (!QTest::qWaitFor([&placed] { return placed != nullptr; }, 5000)) return nullptr;
    return std::unique_ptr<QWidget>(placed);
  };
  auto start = [&] { return std::unique_ptr<QWidget>(startApplication(path, nullptr, place)); };

  std::unique_ptr<QWidget> asked = start();
  std::unique_ptr<QWidget> without = choose(asked.get(), "strandedSkip");
  ASSERT_TRUE(without && without->findChild<HomePage*>());
  Ticket made;
  made.customer = QStringLiteral("Made since");
  made.workOrder = 5001;  // the empty store's counter gave the copy's first number again
  made.ro = QStringLiteral("5001");
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().historyComplete(); }, 5000));
  AppData::i().tickets.prepend(made);
  ASSERT_EQ(QCoro::waitFor(AppData::i().saveNow()), "");
  without.reset();
  letGo();

  asked = start();
  auto* why = asked->findChild<QLabel*>("strandedJobs");
  ASSERT_TRUE(why) << "the copy was forgotten once the store had a job";
  EXPECT_TRUE(why->text().contains("holds 3 jobs that are not in the list")) << why->text().toStdString();
  EXPECT_TRUE(why->text().contains("They join the 1 job in the list"));
  EXPECT_TRUE(why->text().contains(QDir::toNativeSeparators(kept)));

  // Recovering in a copy of the folder: the forgetting below starts from the same state.
  QTemporaryDir twin;
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
    if (!name.endsWith(".lock")) ASSERT_TRUE(QFile::copy(dir.filePath(name), twin.filePath(name)));
  std::unique_ptr<QWidget> forgotten = choose(asked.get(), "strandedForget");
  ASSERT_TRUE(forgotten && forgotten->findChild<HomePage*>());
  EXPECT_EQ(AppData::i().tickets.size(), 1);
  forgotten.reset();
  letGo();
  std::unique_ptr<QWidget> quiet = start();
  EXPECT_FALSE(quiet->findChild<QLabel*>("strandedJobs"));
  EXPECT_TRUE(quiet->findChild<HomePage*>());
  EXPECT_TRUE(QFileInfo::exists(kept));
  quiet.reset();
  letGo();

  const QString twinPath = twin.filePath("velmora_store.sqlite");
  std::unique_ptr<QWidget> offered(startApplication(twinPath, nullptr, place));
  std::unique_ptr<QWidget> recovered = choose(offered.get(), "strandedRecover");
  ASSERT_TRUE(recovered && recovered->findChild<HomePage*>());
  recovered->show();
  QDialog* told = waitDialog("storeRecoveredDialog", 5000);
  ASSERT_TRUE(told);
  const QString text = told->findChild<QLabel*>("storeRecoveredText")->text();
  EXPECT_TRUE(text.contains("4 jobs are now in the list.")) << text.toStdString();
  EXPECT_TRUE(text.contains("The 1 job made since the copy was put aside is in the list too."))
      << text.toStdString();
  EXPECT_TRUE(text.contains("velmora_store.replaced-")) << text.toStdString();
  click(told->findChild<QAbstractButton*>("ok"));
  QStringList customers, numbers;
  for (const Ticket& t : AppData::i().tickets) {
    customers << t.customer;
    numbers << t.ro;
  }
  EXPECT_EQ(customers, QStringList({"Made since", "Copied customer 0", "Copied customer 1",
                                    "Copied customer 2"}));
  EXPECT_EQ(numbers, QStringList({"5004", "5001", "5002", "5003"}));
  EXPECT_EQ(AppData::i().shop.nextWorkOrder, 5005);
  recovered.reset();
  letGo();
  std::unique_ptr<QWidget> after(startApplication(twinPath, nullptr, place));
  EXPECT_FALSE(after->findChild<QLabel*>("strandedJobs"));
  after.reset();
  offered.reset();
  asked.reset();
  AppData::i().load(*store);
}
