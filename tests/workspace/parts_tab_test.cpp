/*
 * Tests the parts tab of a job workspace through its widgets. Each test fills the shared job's
 * records and builds the tab through the fixture. It then finds child widgets by object name and
 * checks both the shown text and the records behind them. Sections are matched by the "recParts"
 * name and a "recId" property, and line editors by "partLine" and "lineId". Only shown widgets
 * count, so a hidden leftover is never picked. Edits go through the fixture's type and click
 * helpers, and the tests read back the same job data the tab writes into.
 */
#include "app/workspace/parts_tab.h"

#include <gtest/gtest.h>

#include "tests/workspace/money_tabs_fixture.h"

namespace {

// Builds a record whose first constructor argument is fixed as "Brakes", then sets its id and
// status; the status defaults to "open".
Rec rec(const QString& id, const QString& job, const QString& priority,
        const QString& status = QStringLiteral("open")) {
  Rec r(QStringLiteral("Brakes"), job, priority);
  r.id = id;
  r.status = status;
  return r;
}

class PartsTabTest : public TabTest {
 protected:
  // Returns the first shown section for the record id, or null when the job is not listed, as
  // happens for declined jobs.
  QWidget* section(PartsTab* t, const QString& recId) {
    for (QWidget* s : t->findChildren<QWidget*>(QStringLiteral("recParts")))
      if (s->property("recId").toString() == recId && shown(s)) return s;
    return nullptr;
  }
  QWidget* editor(PartsTab* t, const QString& lineId) {
    for (QWidget* e : t->findChildren<QWidget*>(QStringLiteral("partLine")))
      if (e->property("lineId").toString() == lineId && shown(e)) return e;
    return nullptr;
  }
  // Sorts the shown sections by their y position, so the list follows on-screen order rather than
  // child order. It gives one "title / priority" string per section.
  QStringList sectionTitles(PartsTab* t) {
    QList<QWidget*> shownSections;
    for (QWidget* s : t->findChildren<QWidget*>(QStringLiteral("recParts")))
      if (shown(s)) shownSections << s;
    std::sort(shownSections.begin(), shownSections.end(),
              [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    QStringList out;
    for (QWidget* s : shownSections)
      out << text(s, "sectionTitle") + QStringLiteral(" / ") + text(s, "priority");
    return out;
  }
};

// The expected list leaves out the declined wipers and shows the "whenever" alignment under
// "Soon", after the brakes job.
TEST_F(PartsTabTest, ListsOpenAndApprovedJobsByPriorityWithTheirPartsMoney) {
  Rec brakes = rec("b", "Front brake pads replacement", "soon", "approved");
  brakes.parts = {Line("part", "l1", "Pads", "P-1", 2, 40.5)};
  Rec oil = rec("o", "Synthetic oil and filter change", "now");
  oil.partsPrice = 64.99;  // a lump sum from the inspect tab
  Rec wipers = rec("w", "Wiper blade replacement", "later", "declined");
  wipers.partsPrice = 30;
  Rec align = rec("a", "4 wheel alignment", "whenever");
  job().recs = {brakes, oil, wipers, align};
  auto* t = tab<PartsTab>();

  EXPECT_EQ(sectionTitles(t),
            QStringList({"Synthetic oil and filter change / Now",
                         "Front brake pads replacement / Soon", "4 wheel alignment / Soon"}));
  // Two pads at 40.50 give 81.00, and adding the 64.99 lump sum gives 145.99; the alignment has no
  // parts money.
  EXPECT_EQ(text(t, "partsTotal"), "Parts total $145.99");  // declined wipers not counted
  EXPECT_FALSE(shown(t->findChild<QLabel*>("partsEmpty")));
  // the lump sum shows as the job's parts and still offers "No parts"
  EXPECT_EQ(text(section(t, "o"), "jobParts"), "Job parts $64.99");
  EXPECT_TRUE(shown(section(t, "o")->findChild<QPushButton*>("noParts")));
  // a job with part lines offers no chip
  EXPECT_FALSE(shown(section(t, "b")->findChild<QPushButton*>("noParts")));
  EXPECT_EQ(text(editor(t, "l1"), "lineTotal"), "$81.00");

  // all declined: only the header with $0.00 and the empty text
  for (Rec& r : job().recs) r.status = "declined";
  // The records were changed directly rather than through the tab, so the tab is rebuilt with
  // refresh before the checks.
  t->refresh();
  EXPECT_EQ(text(t, "partsTotal"), "Parts total $0.00");
  EXPECT_TRUE(shown(t->findChild<QLabel*>("partsEmpty")));
  EXPECT_TRUE(sectionTitles(t).isEmpty());
}

TEST_F(PartsTabTest, AddPartEditsAndRemoveReachTheRecordAndTheTotals) {
  Rec r = rec("r", "Battery replacement", "soon");
  r.partNo = "BAT-48";
  job().recs = {r};
  auto* t = tab<PartsTab>();
  QWidget* s = section(t, "r");
  click(s->findChild<QPushButton*>("addPart"));
  click(s->findChild<QPushButton*>("addPart"));
  const QList<Line>& parts = job().recs[0].parts;
  ASSERT_EQ(parts.size(), 2);
  // the first copies the job's part number and name, the second starts empty
  EXPECT_EQ(parts[0].partNo, "BAT-48");
  EXPECT_EQ(parts[0].desc, "Battery replacement part");
  EXPECT_EQ(parts[0].qty, 1);
  EXPECT_EQ(parts[1].partNo, "");
  EXPECT_EQ(parts[1].desc, "");
  EXPECT_EQ(parts[0].kind, "part");
  EXPECT_EQ(fieldText(editor(t, parts[0].id), "partNo"), "BAT-48");

  const QString first = parts[0].id, second = parts[1].id;
  type(editor(t, first), "qty", "2");
  type(editor(t, first), "price", "189.99");
  type(editor(t, second), "desc", "Terminal shims");
  type(editor(t, second), "price", "4.5");
  EXPECT_EQ(job().recs[0].parts[1].desc, "Terminal shims");
  // 2 × 189.99 = 379.98, and adding the second line's 4.50 gives the 384.48 job and tab totals.
  EXPECT_EQ(text(editor(t, first), "lineTotal"), "$379.98");
  EXPECT_EQ(text(s, "jobParts"), "Job parts $384.48");
  EXPECT_EQ(text(t, "partsTotal"), "Parts total $384.48");
  EXPECT_TRUE(AppData::i().savePending());

  // removing keeps the other line's editor (and what is typed in it)
  QWidget* kept = editor(t, second);
  click(editor(t, first)->findChild<QToolButton*>("removePart"));
  // Spins the event loop briefly so work queued by the remove click runs before the checks.
  QTest::qWait(1);
  ASSERT_EQ(job().recs[0].parts.size(), 1);
  // The same pointer shows that the surviving editor was kept, not recreated.
  EXPECT_EQ(editor(t, second), kept);
  EXPECT_EQ(editor(t, first), nullptr);
  EXPECT_EQ(text(t, "partsTotal"), "Parts total $4.50");
}

TEST_F(PartsTabTest, NoPartsHidesTheLinesUntilItIsUndone) {
  Rec r = rec("r", "4 wheel alignment", "soon");
  r.parts = {Line("part", "l1", "Shim", "", 1, 20)};
  r.noParts = true;
  job().recs = {r};
  auto* t = tab<PartsTab>();
  QWidget* s = section(t, "r");
  auto* chip = s->findChild<QPushButton*>("noParts");
  EXPECT_TRUE(shown(s->findChild<QWidget*>("noPartsBox")));
  EXPECT_EQ(editor(t, "l1"), nullptr);
  EXPECT_FALSE(shown(s->findChild<QPushButton*>("addPart")));
  EXPECT_EQ(chip->text(), "Undo: needs parts");
  EXPECT_TRUE(chip->isChecked());
  // While "No parts" is set, the 20.00 line is neither shown nor counted.
  EXPECT_EQ(text(s, "jobParts"), "Job parts $0.00");

  click(chip);
  EXPECT_FALSE(job().recs[0].noParts);
  EXPECT_EQ(job().recs[0].parts.size(), 1);  // the lines stayed
  EXPECT_TRUE(editor(t, "l1"));
  EXPECT_FALSE(shown(s->findChild<QWidget*>("noPartsBox")));
  // The chip is offered only to jobs without part lines, as with the brakes job in the first test.
  EXPECT_FALSE(shown(chip));  // it has a line now
  EXPECT_EQ(text(s, "jobParts"), "Job parts $20.00");
}

TEST_F(PartsTabTest, CostFillsThePriceFromTheMatrixAndTheFieldShowsIt) {
  // listed out of order: the caps sort ascending, a cap of 0 means none and goes last
  AppData::i().shop.matrix = {{0, 30}, {50, 60}, {10, 100}};
  Rec r = rec("r", "Brake caliper replacement", "now");
  r.parts = {Line("part", "l1", "Caliper", "", 1, 0)};
  job().recs = {r};
  auto* t = tab<PartsTab>();
  QWidget* e = editor(t, "l1");
  const Line& l = job().recs[0].parts[0];
  struct Case {
    QString cost;
    double price;
    QString shown;
  };
  const Case cases[] = {
      {"5", 10, "10.00"},         // first tier, +100 %
      {"10", 20, "20.00"},        // a cap includes its own cost
      {"12.34", 19.74, "19.74"},  // 19.744 rounded to cents
      {"80", 104, "104.00"},      // above every cap: the tier without a cap
      {"0", 104, "104.00"},       // no cost: the price stays
      {"-3", 104, "104.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost.toStdString());
    type(e, "cost", c.cost);
    // The price is computed by multiplication, so a double comparison is used.
    EXPECT_DOUBLE_EQ(l.price, c.price);
    EXPECT_EQ(fieldText(e, "price"), c.shown);
  }
  // a hand price stays until the cost changes again
  type(e, "price", "99");
  EXPECT_EQ(l.price, 99);
  // 40 falls under the 50 cap, and 40 × 1.6 gives 64.00, which replaces the hand price of 99.
  type(e, "cost", "40");
  EXPECT_EQ(fieldText(e, "price"), "64.00");

  // without tiers a cost changes nothing but itself
  AppData::i().shop.matrix.clear();
  type(e, "price", "70");
  type(e, "cost", "30");
  EXPECT_EQ(l.cost, 30);
  EXPECT_EQ(l.price, 70);
  EXPECT_EQ(fieldText(e, "price"), "70.00");
}

// Profit is the quantity times (price − cost). For 12/20 that is 2 × 8 = 16, and the margin is
// 8/20 = 40 %. For 30/20 it is −20 with −10/20 = −50 %. A zero cost or zero price shows no line,
// and only a positive profit is green.
TEST_F(PartsTabTest, ManagerSeesProfitAndMarginRoundedHalfAway) {
  Rec r = rec("r", "Battery replacement", "soon");
  r.parts = {Line("part", "l1", "Battery", "", 2, 0)};
  job().recs = {r};
  struct Case {
    QString cost, price;
    QString profit;  // empty: no profit line
    bool green;
  };
  const Case cases[] = {
      {"12", "20", "Profit $16.00  ·  40% margin", true},
      {"3", "8", "Profit $10.00  ·  63% margin", true},  // 62.5 rounds away from zero
      {"10", "10", "Profit $0.00  ·  0% margin", false},
      {"30", "20", "Profit -$20.00  ·  -50% margin", false},
      {"0", "20", "", false},
      {"12", "0", "", false},
  };
  // The cases run twice, once per role; only the "manager" role may see the profit label.
  for (const QString& who : {QStringLiteral("manager"), QStringLiteral("parts")}) {
    AppData::i().me = user("Pat", who);
    // A fresh tab is built for each role after the user is set, and it is deleted before the next
    // role builds its own.
    auto* t = tab<PartsTab>();
    QWidget* e = editor(t, "l1");
    for (const Case& c : cases) {
      SCOPED_TRACE((who + " " + c.cost + "/" + c.price).toStdString());
      type(e, "cost", c.cost);
      type(e, "price", c.price);
      auto* profit = e->findChild<QLabel*>("profit");
      // The label must be visible only for a manager and only when the case expects a profit text.
      const bool expected = who == "manager" && !c.profit.isEmpty();
      EXPECT_EQ(shown(profit), expected);
      if (!expected) continue;
      EXPECT_EQ(profit->text(), c.profit);
      EXPECT_TRUE(profit->styleSheet().contains(c.green ? "#22c55e" : "#ef4444"));
    }
    delete t;
  }
}

}  // namespace
