// The home page while the rest of the history is still on its way after start-up: History,
// search, "Show all" and the figures that need every job show that they wait, then fill in.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/records/workflow.h"
#include "app/ui/lazy_grid.h"
#include "platform/clients/sqlite_kv_store.h"
#include "shell_fixture.h"

namespace {

class HomeHistory : public ShellTest {
 protected:
  void TearDown() override {
    AppData::i().load(*store);  // off the SQLite store before it closes
    ShellTest::TearDown();
    sqlite.reset();
  }

  // Stores `count` jobs: the first `open` of them open, spread over the stages in turn.
  void storeJobs(int count, int open) {
    sqlite = SqliteKvStore::open(dir.filePath(QStringLiteral("store.sqlite"))).store;
    ASSERT_TRUE(sqlite);
    AppData writer;
    writer.load(*sqlite);
    QList<Stage> shown;
    for (const Stage& s : stages())
      if (s.key != QLatin1String("closed")) shown << s;
    for (int i = 0; i < count; ++i) {
      Ticket t;
      t.customer = QStringLiteral("Customer %1").arg(i);
      t.vehicle = QStringLiteral("Vehicle %1").arg(i);
      t.ro = QString::number(70000 + i);
      t.stage = i < open ? shown[i % shown.size()].key : QStringLiteral("closed");
      writer.tickets << t;
    }
    writer.shop.mode = QStringLiteral("shop");
    ASSERT_EQ(writer.saveLocalOnly(), "");
    AppData::i().loadFirstScreen(*sqlite, HomePage::kFirstPage);
  }

  static bool arrived() {
    AppData::i().startHistory();
    return QTest::qWaitFor([] { return AppData::i().historyComplete(); }, 20000);
  }

  QTemporaryDir dir;
  std::unique_ptr<SqliteKvStore> sqlite;
};

TEST_F(HomeHistory, HistoryAndSearchWaitForTheRestThenShowIt) {
  storeJobs(400, 30);
  ASSERT_FALSE(AppData::i().historyComplete());
  ASSERT_EQ(AppData::i().tickets.size(), 30);
  open();
  // Every open job is here: the dashboard and a search among them need not wait.
  EXPECT_EQ(child<QLabel>("count_open")->text(), "30");
  EXPECT_FALSE(child<QWidget>("historyBusy"));

  click(child<QWidget>("history"));
  EXPECT_TRUE(child<QWidget>("historyBusy"));
  EXPECT_TRUE(child<QLineEdit>("search")->isVisible());  // History is on its way
  QTest::keyClicks(child<QLineEdit>("search"), "customer 39");
  EXPECT_TRUE(child<QWidget>("historyBusy"));
  QTest::qWait(20);
  screenshot(app.get(), "home_history_waiting");

  ASSERT_TRUE(arrived());
  EXPECT_FALSE(child<QWidget>("historyBusy"));
  QStringList found;
  for (QWidget* row : home->findChildren<QWidget*>("jobRow"))
    found << row->findChild<QLabel*>("title")->text();
  EXPECT_EQ(found.size(), 11);  // 39 and 390 to 399, all checked out
  EXPECT_TRUE(found.contains(QStringLiteral("RO 70039 · Vehicle 39")));
  QTest::qWait(20);
  screenshot(app.get(), "home_history_arrived");
}

// Ten thousand open jobs: start-up read the first page of each stage group; the groups count
// from the store, "Show all" waits, and the figures that need every job show "…".
TEST_F(HomeHistory, TenThousandOpenJobsShowTheirFirstPagesThenFillIn) {
  storeJobs(10000, 10000);
  ASSERT_FALSE(AppData::i().openComplete());
  EXPECT_LE(AppData::i().tickets.size(), 7 * HomePage::kFirstPage);
  for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(700, 500)}) {
    // The first frame builds the cards that fill the window, not every group's first page.
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(size);
    auto* first = new HomePage(false, &window);
    (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
    window.layout()->addWidget(first);
    const QList<QWidget*> cards = first->findChildren<QWidget*>("roCard");
    EXPECT_LT(cards.size(), 20);
    // Laid out (but not painted, which would build the rest): the cards reach past the bottom.
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(first->findChildren<QWidget*>("roCard"), cards);
    int bottom = 0;
    for (QWidget* card : cards)
      bottom = qMax(bottom, card->mapTo(&window, QPoint(0, card->height())).y());
    EXPECT_GE(bottom, size.height());
  }
  open(1300, 900);
  // The rest of each group's first page follows the first frame.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return home->findChildren<QWidget*>("roCard").size() == 7 * HomePage::kFirstPage; },
      60000));
  EXPECT_EQ(child<QLabel>("count_open")->text(), "10000");
  EXPECT_EQ(child<QLabel>("count_needs")->text(), "…");
  EXPECT_EQ(child<QPushButton>("view_all")->text(), "All  10000");
  EXPECT_EQ(child<QPushButton>("view_mine")->text(), "Mine  …");
  QList<QPushButton*> showAll = home->findChildren<QPushButton*>("showAll");
  ASSERT_FALSE(showAll.isEmpty());
  EXPECT_EQ(showAll.first()->text(), QStringLiteral("Show all %1").arg(10000 / 7 + 1));
  QTest::qWait(20);
  screenshot(app.get(), "home_10000_open_before_history");
  child<QScrollArea>("homeScroll")->ensureWidgetVisible(showAll.first(), 50, 300);
  QTest::qWait(20);
  screenshot(app.get(), "home_10000_open_show_all_before_history");

  click(showAll.first());
  EXPECT_TRUE(child<QWidget>("groupBusy"));
  QTest::keyClicks(child<QLineEdit>("search"), "customer 9999");
  EXPECT_TRUE(child<QWidget>("historyBusy"));
  child<QScrollArea>("homeScroll")->ensureWidgetVisible(child<QLineEdit>("search"));
  QTest::qWait(20);
  screenshot(app.get(), "home_10000_open_search_waiting");

  ASSERT_TRUE(arrived());
  EXPECT_FALSE(child<QWidget>("historyBusy"));
  const QList<QWidget*> cards = home->findChildren<QWidget*>("roCard");
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards.first()->findChild<QLabel*>("vehicle")->text(), "Vehicle 9999");

  child<QLineEdit>("search")->clear();
  home->_query.clear();
  home->rebuild();
  EXPECT_FALSE(child<QWidget>("groupBusy"));
  EXPECT_NE(child<QLabel>("count_needs")->text(), "…");
  EXPECT_EQ(child<QPushButton>("view_mine")->text(), "Mine  10000");
  QTest::qWait(20);
  screenshot(app.get(), "home_10000_open_after_history");

  // The opened group holds all its cards' height but builds only those in view; nothing overlaps,
  // and its end shows its last job.
  auto* page = child<QScrollArea>("homeScroll")->widget();
  auto* grid = qobject_cast<LazyGrid*>(child("stageGrid"));
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->count(), 1429);
  EXPECT_EQ(grid->height(), 477 * (grid->pitch() + 12) - 12);
  EXPECT_LT(grid->cards().size(), 60);
  EXPECT_EQ(home->findChildren<QWidget*>("roCard").size(),
            6 * HomePage::kFirstPage + grid->cards().size());
  EXPECT_EQ(overlaps(page), "");
  child<QScrollArea>("homeScroll")
      ->ensureVisible(0, grid->mapTo(page, QPoint(0, grid->height())).y(), 0, 20);
  QTest::qWait(20);
  ASSERT_TRUE(grid->card(1428));
  EXPECT_EQ(grid->card(1428)->findChild<QLabel*>("vehicle")->text(), "Vehicle 9996");
  EXPECT_LT(grid->cards().size(), 60);
  EXPECT_EQ(overlaps(page), "");
  screenshot(app.get(), "home_10000_open_group_end");
}

}  // namespace
