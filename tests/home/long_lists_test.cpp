// Long lists on the home page after "Show all": only the cards and rows near what the page shows
// exist, the list still takes its whole height, and the cards behave as before.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/lazy_grid.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"

namespace {

Ticket job(int i, const QString& stage) {
  Ticket t;
  t.vehicle = QStringLiteral("Car %1").arg(i);
  t.customer = QStringLiteral("Customer %1").arg(i);
  t.stage = stage;
  return t;
}

class LongLists : public ShellTest {
 protected:
  QScrollArea* scroll() const { return child<QScrollArea>("homeScroll"); }
  QWidget* page() const { return scroll()->widget(); }

  // Scrolls the page so that the bottom of `w` is in view.
  // Scrolls to the end of `w`, again while a list that just grew is still laid out (slowly on a
  // busy or instrumented build), until its end stays in view.
  void showEnd(QWidget* w) {
    const auto endShown = [&] {
      scroll()->ensureVisible(0, w->mapTo(page(), QPoint(0, w->height())).y(), 0, 20);
      QTest::qWait(1);
      const int end = w->mapTo(scroll()->viewport(), QPoint(0, w->height())).y();
      return end <= scroll()->viewport()->height();
    };
    (void)QTest::qWaitFor(endShown, 5000);
  }

  // The vehicles or titles of the cards of a lazy grid that exist now, by index.
  static QMap<qsizetype, QString> shown(LazyGrid* grid) {
    QMap<qsizetype, QString> out;
    for (auto it = grid->cards().cbegin(); it != grid->cards().cend(); ++it) {
      if (!it.value()) continue;
      auto* label = it.value()->findChild<QLabel*>("vehicle");
      if (!label) label = it.value()->findChild<QLabel*>("title");
      out.insert(it.key(), label ? label->text() : QString());
    }
    return out;
  }

  // The most cards a grid may hold: the rows in the page's view and half a view above and below
  // it, plus a partly shown row at each end.
  int bound(LazyGrid* grid) const {
    const int rows = 2 * scroll()->viewport()->height() / grid->pitch() + 2;
    return rows * grid->columnsFor(grid->width());
  }
};

TEST_F(LongLists, AWholeStageGroupBuildsOnlyTheCardsInView) {
  AppData& d = AppData::i();
  for (int i = 0; i < 1500; ++i) d.tickets << job(i, "writeup");
  for (int i = 1500; i < 1550; ++i) d.tickets << job(i, "parts");
  for (int i = 1550; i < 1650; ++i) {
    d.tickets << job(i, "writeup");
    d.tickets.last().warrantyOnly = true;
  }
  open(1300, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->findChildren<QWidget*>("roCard").size() == 80; }));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app->findChildren<QWidget*>("storyRow").size() == 40; }));
  QTest::qWait(1);                  // the last cards' layout
  EXPECT_EQ(overlaps(page()), "");  // the first pages

  QList<QPushButton*> showAll = app->findChildren<QPushButton*>("showAll");
  ASSERT_EQ(showAll.size(), 3);
  EXPECT_EQ(showAll.first()->text(), "Show all 1500");
  click(showAll.first());
  QTest::qWait(1);
  auto* grid = qobject_cast<LazyGrid*>(child("stageGrid"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->property("stage").toString(), "writeup");
  EXPECT_EQ(grid->count(), 1500);
  EXPECT_EQ(grid->columnsFor(grid->width()), 3);
  // The grid takes the height of all 500 rows, and the next group follows it.
  EXPECT_EQ(grid->height(), 500 * (grid->pitch() + 12) - 12);
  EXPECT_GT(scroll()->verticalScrollBar()->maximum(), grid->height());
  QWidget* nextLabel = app->findChildren<QWidget*>("groupLabel").at(1);
  EXPECT_GT(nextLabel->mapTo(page(), QPoint()).y(),
            grid->mapTo(page(), QPoint(0, grid->height())).y());

  QMap<qsizetype, QString> cards = shown(grid);
  EXPECT_LE(cards.size(), bound(grid));
  EXPECT_EQ(cards.value(0), "Car 0");
  EXPECT_EQ(overlaps(page()), "");
  screenshot(app.get(), "home_show_all_top");

  showEnd(grid);
  cards = shown(grid);
  EXPECT_LE(cards.size(), bound(grid));
  EXPECT_FALSE(cards.contains(0));
  ASSERT_TRUE(cards.contains(1499));
  EXPECT_EQ(cards.value(1499), "Car 1499");
  QWidget* last = grid->card(1499);
  const QRect view(QPoint(0, 0), scroll()->viewport()->size());
  EXPECT_TRUE(view.contains(QRect(last->mapTo(scroll()->viewport(), QPoint()), last->size())));
  EXPECT_EQ(overlaps(page()), "");
  EXPECT_EQ(app->findChildren<QWidget*>("roCard").size(), 40 + cards.size());  // old ones are gone
  screenshot(app.get(), "home_show_all_end");

  // Narrower: two columns, the same rules.
  app->resize(1000, 900);
  QTest::qWait(1);
  EXPECT_EQ(grid->columnsFor(grid->width()), 2);
  EXPECT_EQ(grid->height(), 750 * (grid->pitch() + 12) - 12);
  EXPECT_LE(shown(grid).size(), bound(grid));
  EXPECT_EQ(overlaps(page()), "");

  // The warranty stories open the same way.
  click(app->findChildren<QPushButton*>("showAll").last());
  QTest::qWait(1);
  auto* stories = qobject_cast<LazyGrid*>(child("stories"));
  ASSERT_TRUE(stories);
  EXPECT_EQ(stories->count(), 100);
  showEnd(stories);
  EXPECT_TRUE(stories->card(99));
  EXPECT_LE(stories->cards().size(), bound(stories));
  EXPECT_EQ(overlaps(page()), "");

  // A card still opens its job.
  grid = qobject_cast<LazyGrid*>(child("stageGrid"));
  ASSERT_TRUE(grid);
  showEnd(grid);
  ASSERT_TRUE(grid->card(1499));
  click(grid->card(1499));
  auto* opened = qobject_cast<TicketPage*>(app->pages()->top());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->ticketId(), d.tickets[1499].id);
}

TEST_F(LongLists, SelectionAndHistoryShowEveryRowLazily) {
  AppData& d = AppData::i();
  d.users = {user("Max", "manager")};
  d.me = d.users[0];
  for (int i = 0; i < 1200; ++i) d.tickets << job(i, "writeup");
  for (int i = 1200; i < 2400; ++i) d.tickets << job(i, "closed");
  open(1000, 800);

  // Selection mode lists the open jobs as rows.
  click(child("selectJobs"));
  ASSERT_EQ(home->_selected.size(), 1);
  auto* more = child<QPushButton>("showAll");
  ASSERT_TRUE(more);
  EXPECT_EQ(more->text(), "Show all 1200");
  click(more);
  QTest::qWait(1);
  auto* list = child<QWidget>("jobList")->findChild<LazyGrid*>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count(), 1200);
  EXPECT_LE(shown(list).size(), bound(list));
  EXPECT_EQ(overlaps(page()), "");

  auto tick = [&](qsizetype index) {
    QWidget* row = list->card(index);
    return row ? row->findChild<QToolButton*>("select") : nullptr;
  };
  showEnd(list);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tick(1199); }));
  EXPECT_FALSE(tick(1199)->isChecked());
  const int end = scroll()->verticalScrollBar()->value();
  click(tick(1199));
  QTest::qWait(1);
  EXPECT_EQ(home->_selected.size(), 2);
  // The list was made again where it was, with the row ticked.
  list = child<QWidget>("jobList")->findChild<LazyGrid*>();
  EXPECT_EQ(scroll()->verticalScrollBar()->value(), end);
  ASSERT_TRUE(tick(1199));
  EXPECT_TRUE(tick(1199)->isChecked());
  EXPECT_LE(shown(list).size(), bound(list));
  screenshot(app.get(), "home_selecting_end");

  // Out of view and back: the ticks come from the selection.
  scroll()->verticalScrollBar()->setValue(0);
  QTest::qWait(1);
  EXPECT_FALSE(tick(1199));
  ASSERT_TRUE(tick(0));
  EXPECT_TRUE(tick(0)->isChecked());
  EXPECT_FALSE(tick(1)->isChecked());
  showEnd(list);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tick(1199); }));
  EXPECT_TRUE(tick(1199)->isChecked());
  // A focused row that went out of view and came back never pulls the view to itself.
  QTest::qWait(600);
  EXPECT_LE(list->mapTo(scroll()->viewport(), QPoint(0, list->height())).y(),
            scroll()->viewport()->height());
  click(child("cancelSelection"));

  // History: the checked-out jobs, every row on "Show all".
  click(child("history"));
  more = child<QPushButton>("showAll");
  ASSERT_TRUE(more);
  EXPECT_EQ(more->text(), "Show all 1200");
  click(more);
  QTest::qWait(1);
  list = child<QWidget>("jobList")->findChild<LazyGrid*>();
  ASSERT_TRUE(list);
  EXPECT_LE(shown(list).size(), bound(list));
  showEnd(list);
  EXPECT_EQ(shown(list).value(1199), d.tickets[2399].title());
  EXPECT_EQ(app->findChildren<QWidget*>("jobRow").size(), shown(list).size());
  EXPECT_EQ(overlaps(page()), "");
  screenshot(app.get(), "home_history_all_end");
}

// Cards of 40 px with one of 90 px near the top and one of 300 px far down, some gone: each row is
// as tall as its own tallest card, a gone card leaves its place empty, and rows measured above the
// view do not move what the view shows.
TEST(LazyGridLayout, EachRowKeepsItsOwnHeight) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(400, 300);
  auto* content = new QWidget;
  int made = 0;
  auto* grid = new LazyGrid(
      1000,
      [&made](qsizetype i, QWidget* parent) -> QWidget* {
        if (i % 10 == 5) return nullptr;
        ++made;
        auto* card = new QWidget(parent);
        card->setObjectName(QStringLiteral("roCard"));
        card->setFixedHeight(i == 3 ? 90 : i == 801 ? 300 : 40);
        return card;
      },
      content, 10, 6);
  grid->setObjectName(QStringLiteral("stageGrid"));
  grid->setColumnRule([](int width) { return width >= 300 ? 2 : 1; });
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(grid);
  area.setWidget(content);
  area.show();
  QTest::qWait(1);
  auto top = [&](qsizetype i) { return grid->card(i) ? grid->card(i)->y() : -1; };

  // Two columns: rows of cards 0-1, 2-3 (90), 4-5 (5 gone), 6-7.
  EXPECT_EQ(grid->pitch(), 40);
  EXPECT_EQ(top(0), 0);
  EXPECT_EQ(top(2), 46);
  EXPECT_EQ(top(3), 46);
  EXPECT_EQ(grid->card(3)->height(), 90);
  EXPECT_EQ(top(4), 46 + 96);
  EXPECT_EQ(top(6), 46 + 96 + 46);
  EXPECT_EQ(grid->card(5), nullptr);
  EXPECT_EQ(grid->card(4)->geometry(), QRect(0, 142, (grid->width() - 10) / 2, 40));
  EXPECT_EQ(grid->card(3)->x(), (grid->width() - 10) / 2 + 10);
  EXPECT_EQ(grid->height(), 500 * 46 - 6 + 50);
  EXPECT_EQ(content->height(), grid->height());
  EXPECT_LT(made, 30);
  EXPECT_EQ(overlaps(content), "");

  // At the end, then up to the rows just below the tall card far down: it is measured above the
  // view, and the cards in view stay where they were put.
  QScrollBar* bar = area.verticalScrollBar();
  bar->setValue(bar->maximum());
  QTest::qWait(1);
  EXPECT_TRUE(grid->card(999));
  EXPECT_FALSE(grid->card(0));
  EXPECT_LE(grid->cards().size(), 2 * (2 * 300 / 40 + 2));
  EXPECT_EQ(overlaps(content), "");
  const int end = grid->card(999)->y();
  bar->setValue(grid->rowTop(806));
  QTest::qWait(1);
  ASSERT_TRUE(grid->card(801));
  EXPECT_EQ(grid->card(801)->height(), 300);
  EXPECT_EQ(top(802) - top(800), 306);
  ASSERT_TRUE(grid->card(806));
  EXPECT_EQ(grid->card(806)->mapTo(area.viewport(), QPoint()).y(), 0);
  EXPECT_EQ(bar->value(), grid->rowTop(806));
  EXPECT_EQ(grid->height(), 500 * 46 - 6 + 50 + 260);
  bar->setValue(bar->maximum());
  QTest::qWait(1);
  EXPECT_EQ(grid->card(999)->y(), end + 260);

  // One column when narrow: each card its own row, the gone ones keeping a usual row's place.
  area.resize(250, 300);
  bar->setValue(0);
  QTest::qWait(1);
  EXPECT_EQ(top(3), 3 * 46);
  EXPECT_EQ(grid->card(3)->height(), 90);
  EXPECT_EQ(top(4), 3 * 46 + 96);
  EXPECT_EQ(top(6), 3 * 46 + 96 + 2 * 46);
  EXPECT_EQ(overlaps(content), "");
}

}  // namespace
