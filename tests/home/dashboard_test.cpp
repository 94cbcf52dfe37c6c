/*
 * Tests the home dashboard: first the plain rules for grid column count, "ago" texts and
 * greetings, then the built screen through the ShellTest fixture, found by object names: grid
 * layout at several widths, view segments and their counts, empty-state messages, card lines, and
 * adding and removing demo jobs. Tests fill AppData::i() before open() and call home->rebuild()
 * after they change it.
 */
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include "app/records/demo.h"
#include "app/ui/flow_layout.h"
#include "tests/home/shell_fixture.h"

namespace {

// A ticket with only vehicle and stage set, in the writeup stage unless told otherwise.
Ticket job(const QString& vehicle, const QString& stage = "writeup") {
  Ticket t;
  t.vehicle = vehicle;
  t.stage = stage;
  return t;
}

// Text of the segment button named view_<key>, such as "All  4", or an empty string when that
// button is absent.
QString segment(VelmoraApp* app, const char* key) {
  auto* b = app->findChild<QPushButton*>(QStringLiteral("view_") + key);
  return b ? b->text() : QString();
}

// Vehicle labels of every card on screen, in findChildren order.
QStringList cardVehicles(VelmoraApp* app) {
  QStringList out;
  for (QWidget* c : app->findChildren<QWidget*>("roCard"))
    out << c->findChild<QLabel*>("vehicle")->text();
  return out;
}

}  // namespace

TEST(DashboardRules, ColumnsAgesAndGreetings) {
  // The column count steps up at 760 and at 1250.
  EXPECT_EQ(dashboardColumns(759), 1);
  EXPECT_EQ(dashboardColumns(760), 2);
  EXPECT_EQ(dashboardColumns(1249), 2);
  EXPECT_EQ(dashboardColumns(1250), 3);

  const DateTime now = *DateTime::parse("2026-03-04T10:00:00.000");
  // Pins the clock to now; the nullptr call below restores the real clock for later tests.
  setNowForTests([now] { return now; });
  auto minutesAgo = [&](qint64 m) {
    return DateTime::fromQDateTime(now.toQDateTime().addSecs(-60 * m));
  };
  EXPECT_EQ(agoText(minutesAgo(0)), "just now");
  // A time five minutes in the future also reads "just now".
  EXPECT_EQ(agoText(minutesAgo(-5)), "just now");
  EXPECT_EQ(agoText(minutesAgo(59)), "59m ago");
  // 60 minutes switch to hours and 1440 to days; values round down, so 1439 minutes is "23h ago".
  EXPECT_EQ(agoText(minutesAgo(60)), "1h ago");
  EXPECT_EQ(agoText(minutesAgo(1439)), "23h ago");
  EXPECT_EQ(agoText(minutesAgo(1440)), "1d ago");
  setNowForTests(nullptr);

  // Before hour 12 is morning, 12 through 16 afternoon, 17 on evening.
  EXPECT_EQ(greetingFor(11), "Good morning");
  EXPECT_EQ(greetingFor(12), "Good afternoon");
  EXPECT_EQ(greetingFor(16), "Good afternoon");
  EXPECT_EQ(greetingFor(17), "Good evening");
}

using Dashboard = ShellTest;

TEST_F(Dashboard, GridColumnsFollowTheWidth) {
  AppData& d = AppData::i();
  for (int i = 0; i < 4; ++i) d.tickets << job(QStringLiteral("Car %1").arg(i));
  open(1400);
  QWidget* grid = child("stageGrid");
  ASSERT_TRUE(grid);
  for (auto [width, columns] : {std::pair{759, 1}, {760, 2}, {1249, 2}, {1250, 3}}) {
    grid->setFixedWidth(width);
    // The short wait lets the layout run again after the width change.
    QTest::qWait(5);
    ASSERT_EQ(grid->width(), width);
    QSet<int> xs;
    int widest = 0;
    for (QWidget* card : grid->findChildren<QWidget*>("roCard")) {
      xs.insert(card->x());
      widest = std::max(widest, card->geometry().right());
    }
    // The number of distinct card x positions must equal the expected column count, and no card
    // may reach past the grid's right edge.
    EXPECT_EQ(xs.size(), columns) << width;
    EXPECT_LT(widest, width) << width;
    // Cards split the width left after 12-pixel gaps: at 1250 with 3 columns, (1250 - 24) / 3 =
    // 408 in integer division.
    EXPECT_EQ(grid->findChildren<QWidget*>("roCard")[0]->width(),
              (width - 12 * (columns - 1)) / columns);
  }
}

TEST_F(Dashboard, ViewsCountsAndDefaults) {
  AppData& d = AppData::i();
  d.users = {user("Ann", "advisor"), user("Tess", "tech"), user("Max", "manager")};
  Ticket waiting = job("Waiting car");  // needs an advisor
  Ticket annsJob = job("Ann's car", "advisor");
  annsJob.advisor = "Ann";
  annsJob.advisorId = "Ann";
  Ticket techJob = job("Inspecting car", "inspecting");
  techJob.advisor = "Ann";
  techJob.advisorId = "Ann";
  Ticket odd = job("Odd stage car", "somewhere");
  odd.advisor = "Ann";
  odd.advisorId = "Ann";
  Ticket story;
  // A warranty-only ticket shows as a story row rather than a card and is left out of the counts:
  // 5 tickets, 4 counted.
  story.warrantyOnly = true;
  d.tickets = {waiting, annsJob, techJob, odd, story};

  // Nobody signed in: All; Mine has every shop job, Available those without an advisor.
  open();
  EXPECT_EQ(home->_view(), "all");
  // With no one signed in, Mine counts every shop job, and Available's 1 is the waiting car with
  // no advisor.
  EXPECT_EQ(segment(app.get(), "mine"), "Mine  4");
  EXPECT_EQ(segment(app.get(), "open"), "Available  1");
  EXPECT_EQ(segment(app.get(), "all"), "All  4");
  // The unknown stage still shows, in the last group.
  EXPECT_TRUE(cardVehicles(app.get()).contains("Odd stage car"));
  EXPECT_EQ(app->findChildren<QWidget*>("storyRow").size(), 1);
  EXPECT_FALSE(child("accept"));
  EXPECT_TRUE(child("assign"));  // two or more users
  EXPECT_FALSE(child("openToAccept"));

  // A technician starts in Mine; the inspecting job is open to any tech.
  d.me = d.users[1];
  home->rebuild();
  EXPECT_EQ(home->_view(), "mine");
  EXPECT_EQ(child<QLabel>("dashboardEmpty")->text(),
            "Nothing assigned to you right now. 1 waiting under Available.");
  EXPECT_EQ(app->findChildren<QWidget*>("storyRow").size(), 1);  // stories under every view
  click(child("view_open"));
  EXPECT_EQ(home->_view(), "open");
  // Only the inspecting job shows under Available for a technician; the waiting car needs an
  // advisor instead.
  EXPECT_EQ(cardVehicles(app.get()), QStringList{"Inspecting car"});
  EXPECT_TRUE(child("openToAccept"));
  EXPECT_FALSE(child("assign"));

  // A manager starts in All, but a chosen view stays chosen.
  d.me = d.users[2];
  home->rebuild();
  // The Available view picked by the click survives the switch to a manager; clearing _viewChoice
  // falls back to the manager's default, All.
  EXPECT_EQ(home->_view(), "open");
  home->_viewChoice.clear();
  home->rebuild();
  EXPECT_EQ(home->_view(), "all");
  EXPECT_TRUE(child("accept"));
  EXPECT_EQ(child<QPushButton>("accept")->text(), "Take it");

  // A search narrows the segments but not the greeting counters.
  child<QLineEdit>("search")->setText("");
  // The field is emptied first, so the typed query is exactly "no such car".
  QTest::keyClicks(child<QLineEdit>("search"), "no such car");
  EXPECT_EQ(segment(app.get(), "all"), "All  0");
  EXPECT_EQ(child<QLabel>("dashboardEmpty")->text(), "No matches.");
  // The greeting counters still show all four jobs and the one needing attention while the segment
  // shows 0.
  EXPECT_EQ(child<QLabel>("count_open")->text(), "4");
  EXPECT_EQ(child<QLabel>("count_needs")->text(), "1");
}

TEST_F(Dashboard, CardLines) {
  AppData& d = AppData::i();
  // Spaces around the vehicle and the RO are trimmed on the card.
  Ticket t = job("  2019 Honda Civic  ", "approved");
  t.ro = " 5001 ";
  t.tag = "12";
  t.customer = "Ann";
  t.advisor = "Max";
  t.assignedTo = "Tess";
  Rec declined;
  declined.status = "declined";
  declined.priority = "now";
  t.recs = {declined};
  d.tickets = {t};
  open();
  auto* card = child("roCard");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->findChild<QLabel*>("vehicle")->text(), "2019 Honda Civic");
  EXPECT_TRUE(card->findChild<QLabel*>("meta")->text().startsWith(
      QString::fromUtf8("RO 5001  ·  Ann  ·  ")));
  EXPECT_EQ(card->findChild<QLabel*>("who")->text(),
            QString::fromUtf8("With Tess  ·  Advisor Max"));
  EXPECT_EQ(card->findChild<QLabel*>("tag")->text(), "Tag 12");
  // The only recommendation is declined, so the card has no jobs line.
  EXPECT_FALSE(card->findChild<QLabel*>("jobsLine"));  // all declined, no invoice lines

  // Reopening the job and clearing the technician change both the jobs line and the who line after
  // a rebuild.
  d.tickets[0].recs[0].status = "open";
  d.tickets[0].assignedTo.clear();
  home->rebuild();
  card = child("roCard");
  EXPECT_EQ(card->findChild<QLabel*>("jobsLine")->text(),
            QString::fromUtf8("1 job  ·  needs attention now"));
  EXPECT_EQ(card->findChild<QLabel*>("who")->text(),
            QString::fromUtf8("Waiting for any technician  ·  Advisor Max"));
}

TEST_F(Dashboard, DemoJobsComeAndGo) {
  open(1000);
  ASSERT_TRUE(child("welcome"));
  screenshot(app.get(), "home_empty");
  click(child("welcomeDemo"));
  // The demo load is confirmed by a status message, so the test waits for one before counting
  // tickets.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !currentMessage(app.get()).isEmpty(); }));
  EXPECT_EQ(AppData::i().tickets.size(), 3);
  EXPECT_TRUE(currentMessage(app.get()).startsWith("Added 3 demo vehicles"));
  EXPECT_FALSE(child("welcome"));
  EXPECT_TRUE(child("removeDemo"));
  home->_loadDemo();  // already there: nothing happens
  EXPECT_EQ(AppData::i().tickets.size(), 3);

  // Screenshots at three widths cover one, two and three grid columns.
  for (int width : {720, 1000, 1400}) {
    app->resize(width, 900);
    QTest::qWait(60);  // let the height-for-width layouts settle
    screenshot(app.get(), QStringLiteral("home_demo_%1").arg(width));
  }
  click(child("removeDemo"));
  // Removal finishes later, so the test waits for the ticket list to empty before checking that
  // the welcome panel is back.
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().tickets.isEmpty(); }));
  QTest::qWait(10);
  EXPECT_TRUE(child("welcome"));
}
