/*
 * Builds the reports page from buildReport's figures over the chosen period: a row of period
 * chips, three sections of stat cards, a list of technicians and a closing note. Choosing a period
 * stores its key in range_ and rebuilds the whole page, so every widget, the chips included, is
 * made anew; a chip chosen from the keyboard gets the focus back afterwards. Stat cards sit in a
 * StatFlow that evens out the height of each row. Each card's figure gets an accessible name
 * joining its label, the period and its value.
 */
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/report.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/reading_order.h"

namespace {

// Stat cards: as many 168 wide as fit, on rows that each fill the width whatever the number of
// cards, and all of a row as tall as its tallest.
class StatFlow : public FlowLayout {
 public:
  explicit StatFlow(QWidget* parent) : FlowLayout(parent, 8, 8) {
    // Columns that fit at 168 wide with 8 between: n cards need 168n + 8(n − 1), so n = (width +
    // 8) / 176. A 520-wide row holds 528 / 176 = 3 cards, and a 350-wide row holds 358 / 176 = 2.
    setColumnRule([](int width) { return (width + 8) / (168 + 8); });
    setFillRows(true);
  }
  // Lets FlowLayout place the items first, then makes two passes. The first finds the tallest item
  // of each row, keyed by the row's top y, since items on one row share a top. The second gives
  // each item that height, keeping its top-left and width. Empty items, such as hidden widgets,
  // are skipped in both passes.
  void setGeometry(const QRect& rect) override {
    FlowLayout::setGeometry(rect);
    QHash<int, int> tallest;  // by the top of the row
    for (int i = 0; i < count(); ++i)
      if (QLayoutItem* item = itemAt(i); !item->isEmpty())
        tallest[item->geometry().y()] =
            qMax(tallest.value(item->geometry().y()), item->geometry().height());
    for (int i = 0; i < count(); ++i)
      if (QLayoutItem* item = itemAt(i); !item->isEmpty()) {
        const QRect g = item->geometry();
        item->setGeometry(QRect(g.topLeft(), QSize(g.width(), tallest.value(g.y()))));
      }
  }
};

}  // namespace

ReportsPage::ReportsPage(QWidget* parent)
    : ToolPage(QStringLiteral("Reports"), QStringLiteral("reportsPage"), parent) {
  rebuild();
}

// Shows a fraction as a whole percent: 0.25 becomes "25%".
QString ReportsPage::_pct(double fraction) { return fixedText(fraction * 100, 0) + "%"; }

QWidget* ReportsPage::_stat(const QString& label, const QString& value, const QString& sub) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("stat"));
  card->setProperty("card", true);
  // Matches the 168 column width StatFlow counts with.
  card->setMinimumWidth(168);
  card->setStyleSheet(QStringLiteral("#stat { background: #17141F; border-radius: 12px; }"));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(12, 10, 12, 10);
  l->setSpacing(2);
  l->addWidget(makeLabel(label, 12, 400, true));
  auto* v = new FigureLabel(value, 20, 800, card);
  v->setObjectName(QStringLiteral("statValue"));
  // Read back at the end of rebuild to name the figure for a screen reader.
  v->setProperty("stat", label);
  l->addWidget(v);
  // The line under the figure appears only when there is one.
  if (!sub.isEmpty()) {
    auto* s = makeLabel(sub, 11, 400, true);
    s->setWordWrap(true);
    l->addWidget(s);
  }
  l->addStretch(1);  // a card made taller by its row keeps its lines at the top
  return card;
}

void ReportsPage::rebuild() {
  // The period comes from range_ and the current time. The report counts the stored tickets
  // between its start and end.
  const auto [start, end] = reportRange(range_, DateTime::now());
  AppData& data = AppData::i();
  const Report r = buildReport(data.tickets, data.shop, start, end);
  QVBoxLayout* col = clearColumn();

  auto* chips = new QWidget(content());
  auto* chipRow = new FlowLayout(chips, 6, 6);
  QList<QPushButton*> ranges;
  for (const auto& [key, label] : reportRanges()) {
    auto* b = makeButton(
        label, key == range_ ? QStringLiteral("tonal") : QStringLiteral("outlined"), 0, chips);
    b->setObjectName(QStringLiteral("range_") + key);
    b->setCheckable(true);
    b->setChecked(key == range_);
    connect(b, &QPushButton::clicked, this, [this, key, chips] {
      // The page is made anew: a choice made from the keyboard keeps the focus on the period.
      const bool focused = chips->isAncestorOf(QApplication::focusWidget());
      range_ = key;
      rebuild();
      if (!focused) return;
      // Runs once control returns to the event loop, after this click has been handled. Only a
      // visible chip with the chosen key's name takes the focus.
      QMetaObject::invokeMethod(
          this,
          [this, key] {
            for (auto* now : content()->findChildren<QPushButton*>(QStringLiteral("range_") + key))
              if (now->isVisible()) now->setFocus(Qt::OtherFocusReason);
          },
          Qt::QueuedConnection);
    });
    chipRow->addWidget(b);
    ranges << b;
  }
  choiceOfOne(ranges, QStringLiteral("Period"));
  col->addWidget(chips);

  // Wraps the cards in a holder laid out by StatFlow, adds the titled section to the column, and
  // returns it.
  auto section = [&](const QString& title, const QList<QWidget*>& cards) {
    auto* holder = new QWidget;
    auto* flow = new StatFlow(holder);
    for (QWidget* c : cards) flow->addWidget(c);
    auto* s = new Section(title, {holder}, nullptr, content());
    col->addWidget(s);
    return s;
  };
  // With no jobs the average is 0 rather than a division by zero; $4,500 over 9 jobs gives $500.
  const double avg = r.jobs ? r.sales / double(r.jobs) : 0;
  // The margin is over the parts whose cost is known: a part without one is no pure profit.
  QString margin = QStringLiteral("Enter part costs for margin");
  // With no part cost entered, the hint stays. Otherwise, costed parts sold for $200 that cost
  // $120 give (200 − 120) / 200, shown as "Margin 40%". Parts sold without a cost are added when
  // they come to at least a cent.
  if (r.partsCost > 0) {
    margin = QStringLiteral("Margin ") +
             _pct(r.partsCosted != 0 ? (r.partsCosted - r.partsCost) / r.partsCosted : 0);
    if (cents(r.partsNoCost) != 0)
      margin +=
          QStringLiteral("  ·  ") + money(r.partsNoCost) + QStringLiteral(" sold without a cost");
  }
  // Flat sums (an estimate billed as one line) are labour money without hours.
  const double hourlyLabor = r.labor - r.flatLabor;
  section(QStringLiteral("Sales"),
          {_stat(QStringLiteral("Sales"), money(r.sales)),
           _stat(QStringLiteral("Car count"), QString::number(r.jobs)),
           _stat(QStringLiteral("Average repair order"), money(avg)),
           _stat(QStringLiteral("Labor"), money(r.labor), fixedText(r.hoursSold, 1) + " hrs sold"),
           _stat(QStringLiteral("Parts"), money(r.parts), margin),
           _stat(QStringLiteral("Effective labor rate"),
                 money(r.hoursSold != 0 ? hourlyLabor / r.hoursSold : 0),
                 QStringLiteral("labor $ per hour sold"))});
  // Close rate is approved over recommended: $1,800 of $3,000 gives "Close rate 60%", and nothing
  // recommended gives 0%.
  section(QStringLiteral("Selling the work"),
          {_stat(QStringLiteral("Recommended"), money(r.recommended)),
           _stat(QStringLiteral("Approved"), money(r.approved),
                 QStringLiteral("Close rate ") +
                     _pct(r.recommended != 0 ? r.approved / r.recommended : 0)),
           _stat(QStringLiteral("Declined"), money(r.declined),
                 QStringLiteral("See Customers > Declined"))});
  QList<QWidget*> moneyIn{_stat(QStringLiteral("Collected"), money(r.collected)),
                          _stat(QStringLiteral("Still owed"), money(r.owed))};
  // One card per payment method, in the order the report holds them.
  for (const auto& [method, amount] : r.byMethod) moneyIn.append(_stat(method, money(amount)));
  section(QStringLiteral("Money in"), moneyIn);

  auto* techs = new Section(QStringLiteral("Technicians"), {}, nullptr, content());
  // Each technician row gets a name badge, the name in bold and a wrapped line of their figures.
  if (r.byTech.isEmpty())
    techs->addWidget(makeLabel(QStringLiteral("No invoiced jobs in this range."), 0, 400, true));
  for (const auto& [name, s] : r.byTech) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(nameBadge(name, 36, row));
    auto* text = new QVBoxLayout;
    text->addWidget(makeLabel(name, 0, 700, false, row));
    auto* l = makeLabel(techLine(s), 0, 400, true, row);
    l->setObjectName(QStringLiteral("techLine"));
    l->setWordWrap(true);
    text->addWidget(l);
    h->addLayout(text, 1);
    techs->addWidget(row);
  }
  col->addWidget(techs);
  // A figure is read as what it counts, over which days, and how much.
  QString over;
  // Stays empty if range_ matches no period key.
  for (const auto& [key, label] : reportRanges())
    if (key == range_) over = label.toLower();
  // Each figure is named by the label stored on its card, the lower-cased period label, and the
  // figure's text, joined as "label period: value".
  for (QLabel* v : content()->findChildren<QLabel*>(QStringLiteral("statValue")))
    v->setAccessibleName(v->property("stat").toString() + QLatin1Char(' ') + over +
                         QStringLiteral(": ") + v->text());
  auto* note = makeLabel(QStringLiteral("Counts invoiced jobs (not demo vehicles or warranty-only "
                                        "stories) by the day they were checked out."),
                         11, 400, true, content());
  note->setWordWrap(true);
  col->addWidget(note);
  col->addStretch(1);
}
