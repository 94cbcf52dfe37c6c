// The job page's frame: tabs by mode, navigation, the change callback and following the cloud.

#include <QStackedWidget>

#include "app/services/cloud.h"
#include "job_page_fixture.h"

namespace {

// Tests the job page's frame. It covers which tabs, stage bar and clock each shop mode brings,
// choosing and rebuilding tabs, where the clock-in message sits, and the title. Each tab key is a
// letter for the tab plus the page's generation, so "u1" is the first tab after one refresh, and
// "p" sits at index 2 under the nav_parts button. After Cloud::i().bumpChanges(), a job edited in
// place keeps its page untouched, and a record assigned over the job gets a fresh page on the same
// tab. A job gone from the store sends the app home and closes any open dialog.
struct ModeCase {
  const char* mode;
  QStringList keys;
  bool stageBar;
};

// Names a failing case in gtest's output by its mode, in quotes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << '"' << c.mode << '"'; }

class JobPageFrame : public JobPageTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(JobPageFrame, TabsStageBarAndClockFollowTheMode) {
  const ModeCase& c = GetParam();
  AppData::i().shop.mode = QString::fromLatin1(c.mode);
  Ticket& t = addJob();
  TicketPage* page = openJob(t.id);
  EXPECT_EQ(page->tabKeys(), c.keys);
  QWidget* nav = in(page, "navBar");
  ASSERT_TRUE(nav);
  // There is one nav button per tab key.
  EXPECT_EQ(nav->findChildren<QToolButton*>().size(), c.keys.size());
  // Without a stage bar the bar is absent entirely, while the clock is only hidden.
  EXPECT_EQ(in(page, "stageBar") != nullptr, c.stageBar);
  EXPECT_EQ(in(page, "clock")->isVisibleTo(page), c.stageBar);
  EXPECT_TRUE(in(page, "editInfo")->isVisibleTo(page));
  EXPECT_TRUE(in(page, "deleteJob")->isVisibleTo(page));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, JobPageFrame,
    ::testing::Values(ModeCase{"warranty", {"w0", "n0"}, false},
                      ModeCase{"shop", {"u0", "i0", "p0", "v0", "n0"}, true},
                      ModeCase{"both", {"u0", "i0", "p0", "v0", "w0", "n0"}, true},
                      ModeCase{"", {"u0", "i0", "p0", "v0", "w0", "n0"}, true}),
    [](const auto& info) { return std::string(*info.param.mode ? info.param.mode : "unset"); });

TEST_F(JobPageTest, CheckedOutJobInWarrantyModeKeepsItsTabs) {
  AppData::i().shop.mode = QStringLiteral("warranty");
  Ticket& t = addJob(QStringLiteral("closed"));
  TicketPage* page = openJob(t.id);
  EXPECT_EQ(page->tabKeys(), (QStringList{"w0", "n0"}));
  EXPECT_TRUE(in(page, "navBar"));
  // A closed job still gets the navigation bar, not a closed view, in this mode.
  EXPECT_FALSE(in(page, "closedView"));
  EXPECT_FALSE(in(page, "clock")->isVisibleTo(page));
}

TEST_F(JobPageTest, InitialTabOutOfRangeOpensTheFirstTab) {
  Ticket& t = addJob();
  // Index 5 is one past the last of shop's five tabs, 0 to 4, so tab 0 opens.
  TicketPage* page = openJob(t.id, 1280, false, 5);  // "shop" has five tabs
  EXPECT_EQ(page->selectedTab(), 0);
  EXPECT_EQ(in<QStackedWidget>(page, "tabViews")->currentWidget(), page->tabView(0));
  EXPECT_TRUE(in<QToolButton>(page, "nav_writeup")->isChecked());
}

TEST_F(JobPageTest, NavigationKeepsTabsAndRefreshMakesThemAnew) {
  Ticket& t = addJob();
  TicketPage* page = openJob(t.id);
  QPointer<QWidget> writeUp = page->tabView(0);
  click(in(page, "nav_parts"));
  EXPECT_EQ(page->selectedTab(), 2);
  EXPECT_EQ(in<QStackedWidget>(page, "tabViews")->currentWidget(), page->tabView(2));
  // Switching only changes which view shows; the write-up widget is the same one.
  EXPECT_EQ(page->tabView(0), writeUp.data());  // switching keeps each tab's state
  EXPECT_TRUE(in<QToolButton>(page, "nav_parts")->isChecked());

  page->_refresh();
  EXPECT_EQ(page->generation(), 1);
  EXPECT_EQ(page->tabKeys(), (QStringList{"u1", "i1", "p1", "v1", "n1"}));
  EXPECT_NE(page->tabView(0), writeUp.data());
  // The refresh makes keys u1 to n1 but keeps the parts tab chosen.
  EXPECT_EQ(page->selectedTab(), 2);
  EXPECT_TRUE(AppData::i().savePending());
  QTest::qWait(1);
  // The old tab is deleted only after the event loop turns once.
  EXPECT_TRUE(writeUp.isNull());
}

// The message that clocking in shows covers none of the tabs at any window size; a click on it
// presses nothing, and a tab pressed at once is chosen.
TEST_F(JobPageTest, MessageCoversNoTabAndAClickOnItPressesNothing) {
  const QString id = addJob().id;
  for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(700, 900), QSize(1280, 800)}) {
    const std::string at =
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
    TicketPage* page = openJob(id);
    app->resize(size);
    QTest::qWait(20);
    click(in(page, "clock"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !currentMessage(page).isEmpty(); })) << at;
    // The page rebuilds its tabs after the save that the message follows.
    QRect message, tabs;
    // Returns true once the nav bar shows, the message doesn't overlap it, and the message ends
    // inside the window.
    auto clear = [&] {
      message = app->messages()->geometry();
      QWidget* nav = in(page, "navBar");
      // The nav bar may be missing while the page rebuilds, so it is checked for null.
      tabs = nav ? QRect(nav->mapTo(app.get(), QPoint(0, 0)), nav->size()) : QRect();
      return nav && nav->isVisible() && !message.intersects(tabs) &&
             message.bottom() < app->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(clear, 1000))
        << at << ": message " << message.y() << "+" << message.height() << ", tabs at " << tabs.y();
    QTest::qWait(50);
    // The check runs again after 50 ms, so a later layout pass can't have moved the message onto
    // the tabs.
    EXPECT_TRUE(clear()) << at;  // and stays there
    EXPECT_GE(message.top(), 0) << at;

    const int selected = page->selectedTab();
    QWidget* under = app->childAt(message.center());
    // The widget under the message's centre belongs to the message area, so the click below
    // reaches it and no tab.
    EXPECT_TRUE(under == app->messages() || app->messages()->isAncestorOf(under)) << at;
    QTest::mouseClick(app->windowHandle(), Qt::LeftButton, {}, message.center());
    EXPECT_EQ(page->selectedTab(), selected) << at;
    auto* parts = in<QToolButton>(page, "nav_parts");
    QTest::mouseClick(app->windowHandle(), Qt::LeftButton, {},
                      parts->mapTo(app.get(), parts->rect().center()));
    EXPECT_EQ(page->selectedTab(), 2) << at;
    EXPECT_FALSE(currentMessage(page).isEmpty()) << at;
    // Popping the page lets the next size open its own page.
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

TEST_F(JobPageTest, ModeChangeKeepsTheTabsThatStay) {
  AppData::i().shop.mode = QStringLiteral("both");
  Ticket& t = addJob();
  TicketPage* page = openJob(t.id);
  page->selectTab(5);
  QWidget* chat = page->tabView(5);
  AppData::i().shop.mode = QStringLiteral("warranty");
  // Warranty mode has two tabs, so 5 is out of range. The chat view, key n, moves from index 5 to
  // 1 as the same widget and stays at generation 0.
  page->selectTab(5);  // out of range now: back to the first
  EXPECT_EQ(page->tabKeys(), (QStringList{"w0", "n0"}));
  EXPECT_EQ(page->selectedTab(), 0);
  EXPECT_EQ(page->tabView(1), chat);
  EXPECT_FALSE(in(page, "stageBar"));
}

TEST_F(JobPageTest, TitleShowsTheJobWithTheAppIcon) {
  Ticket& t = addJob();
  t.ro = QStringLiteral(" 7788 ");
  TicketPage* page = openJob(t.id);
  // The RO is trimmed of its spaces before it joins the vehicle.
  EXPECT_EQ(in<QLabel>(page, "ticketTitle")->text(), QStringLiteral("RO 7788 · 2019 Honda Civic"));
  EXPECT_FALSE(in<QLabel>(page, "appIcon")->pixmap().isNull());
}

TEST_F(JobPageTest, CloudChangeThatLeavesTheJobAloneChangesNothing) {
  Ticket& t = addJob();
  const QString id = t.id;
  TicketPage* page = openJob(id);
  page->selectTab(3);
  QWidget* view = page->tabView(3);
  // Another job arrives at the front: this job's record moves in memory but is the same record.
  Ticket other;
  AppData::i().tickets.prepend(other);
  findJob(id)->customer = QStringLiteral("Edited here");
  Cloud::i().bumpChanges();
  QTest::qWait(1);
  EXPECT_EQ(top(), page);
  EXPECT_EQ(page->selectedTab(), 3);
  EXPECT_EQ(page->tabView(3), view);
  // Generation 0 shows the page wasn't even refreshed.
  EXPECT_EQ(page->generation(), 0);
}

TEST_F(JobPageTest, ReplacedJobGetsAFreshPageOnTheSameTab) {
  Ticket& t = addJob();
  const QString id = t.id;
  QPointer<TicketPage> page = openJob(id);
  click(in(page, "nav_parts"));
  // The cloud puts a record read from the remote data in place of the job.
  Ticket fresh = Ticket::fromJson(t.toJson());
  fresh.vehicle = QStringLiteral("2020 Honda Civic");
  AppData::i().tickets[0] = fresh;
  Cloud::i().bumpChanges();
  // There is no wait before top(), so the fresh page is pushed within bumpChanges.
  auto* now = qobject_cast<TicketPage*>(top());
  ASSERT_TRUE(now);
  EXPECT_NE(now, page.data());
  EXPECT_EQ(now->ticketId(), id);
  EXPECT_FALSE(now->isNew());
  // The fresh page opens on the tab the old page showed.
  EXPECT_EQ(now->selectedTab(), 2);
  EXPECT_EQ(now->generation(), 0);
  EXPECT_EQ(in<QLabel>(now, "ticketTitle")->text(), QStringLiteral("2020 Honda Civic"));
  QTest::qWait(1);
  EXPECT_TRUE(page.isNull());
}

TEST_F(JobPageTest, HomeListFollowsWhatTheReplacementPageDid) {
  Ticket& t = addJob();
  const QString id = t.id;
  open(1280, 800);
  home->rebuild();
  ASSERT_EQ(home->findChildren<QWidget*>("roCard").size(), 1);
  openJob(id);
  AppData::i().tickets[0] = Ticket::fromJson(t.toJson());
  Cloud::i().bumpChanges();
  auto* fresh = qobject_cast<TicketPage*>(top());
  ASSERT_TRUE(fresh);
  click(in(fresh, "deleteJob"));
  click(waitDialog("confirmArchive")->findChild<QPushButton*>("delete"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return top() == home; }));
  // Deleting archives the job, and it stays in the store.
  EXPECT_TRUE(findJob(id)->archived);
  EXPECT_TRUE(QTest::qWaitFor([&] { return home->findChildren<QWidget*>("roCard").isEmpty(); }));
}

TEST_F(JobPageTest, RemovedJobClosesThePageAndItsOpenDialog) {
  Ticket& t = addJob();
  QPointer<TicketPage> page = openJob(t.id);
  click(in(page, "deleteJob"));
  ASSERT_TRUE(waitDialog("confirmArchive"));
  // The job leaves the store while the confirm dialog is still open.
  AppData::i().tickets.clear();
  Cloud::i().bumpChanges();
  EXPECT_EQ(top(), home);
  // The page and its dialog both close.
  EXPECT_FALSE(dialogOpen("confirmArchive"));
  QTest::qWait(1);
  EXPECT_TRUE(page.isNull());
}

TEST_F(JobPageTest, WarrantyOnlyPageTitleAndCloudFollowing) {
  struct {
    const char* vehicle;
    const char* year;
    const char* make;
    const char* model;
    const char* title;
  } cases[] = {
      {" 2019 Ford F-150 ", "", "", "", "Warranty · 2019 Ford F-150"},
      {"", "2018", "Ram", "1500", "Warranty · 2018 Ram 1500"},
      {"", "2018", "", "1500", "Warranty story"},
      {"", "2018", " ", "", "Warranty · 2018"},
  };
  for (const auto& c : cases) {
    Ticket t;
    t.warrantyOnly = true;
    t.vehicle = QString::fromUtf8(c.vehicle);
    t.w.qYear = QString::fromUtf8(c.year);
    t.w.qMake = QString::fromUtf8(c.make);
    t.w.qModel = QString::fromUtf8(c.model);
    EXPECT_EQ(WarrantyOnlyPage::titleFor(t), QString::fromUtf8(c.title)) << c.vehicle << c.make;
  }

  Ticket& t = addJob();
  t.warrantyOnly = true;
  const QString id = t.id;
  open(1280, 800);
  // The page is built directly and pushed with an empty callback, not opened through openJob.
  QPointer<WarrantyOnlyPage> page = new WarrantyOnlyPage(t);
  app->pages()->push(page, [] {});
  EXPECT_TRUE(in(page, "warrantyTab"));
  EXPECT_FALSE(in(page, "navBar"));
  EXPECT_FALSE(in(page, "deleteJob"));
  // As on the job page, this page follows the record being replaced and then being removed.
  AppData::i().tickets[0] = Ticket::fromJson(t.toJson());
  Cloud::i().bumpChanges();
  auto* fresh = qobject_cast<WarrantyOnlyPage*>(top());
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, page.data());
  AppData::i().tickets.clear();
  Cloud::i().bumpChanges();
  EXPECT_EQ(top(), home);
}

}  // namespace
