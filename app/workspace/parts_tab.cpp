/*
 * Builds the job page's Parts tab: the tab lists the job's recommended jobs that are not declined,
 * each in a PartsRecSection, and each section holds one PartsLineEditor per part line. Refresh
 * flows downward: PartsTab::refresh filters and sorts the jobs, sums their parts totals and syncs
 * the sections by id, and each section syncs its line editors by line id and refreshes them. Edits
 * flow back up: every control looks up its job or line by id at the moment it fires, changes the
 * record in place, then calls PartsTab::edited, which saves and refreshes the whole tab. Cost
 * edits go through costChanged instead, so the price can be derived from the shop's parts matrix.
 */
#include "app/workspace/parts_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "app/records/checklist.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/tab_rows.h"
#include "app/workspace/tab_widgets.h"

namespace {

// Glyphs for the chip's two states and for the no-parts box.
constexpr char32_t kBlockIcon = 0xe14b;
constexpr char32_t kUndoIcon = 0xe166;
constexpr char32_t kCheckCircleIcon = 0xe86c;

// A style-sheet fragment that sets only the text color, used for the priority label and the profit
// line.
QString colored(const QColor& c) { return QStringLiteral("color: %1;").arg(theme::css(c)); }

// The recommended jobs the tab lists, in the order it lists them.
QList<Rec> listed(const Ticket& t) {
  // Works on copies, so the list is a snapshot in the order sortRecs gives; declined jobs never
  // get a section.
  QList<Rec> recs;
  for (const Rec& r : t.recs)
    if (r.status != QLatin1String("declined")) recs << r;
  sortRecs(recs);
  return recs;
}

}  // namespace

// The editor of one part line of a recommended job.
class PartsLineEditor : public QFrame {
 public:
  PartsLineEditor(PartsTab* tab, const QString& recId, const Line& l, QWidget* parent)
      : QFrame(parent), lineId_(l.id) {
    setObjectName(QStringLiteral("partLine"));
    setProperty("lineId", l.id);
    setStyleSheet(QStringLiteral("QFrame#partLine { border: 1px solid %1; border-radius: 12px; }")
                      .arg(theme::css(theme::kOutlineVariant)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 6);
    col->setSpacing(0);
    // Wraps a setter so each change looks the line up by id when it fires; if the job or line is
    // gone by then, the change is dropped and nothing is saved.
    const auto edit = [tab, recId, id = l.id](auto apply) {
      return [tab, recId, id, apply](const auto& value) {
        if (Line* line = tab->line(recId, id)) {
          apply(*line, value);
          tab->edited();
        }
      };
    };

    auto* top = new QHBoxLayout;
    pn_ = new Field(QStringLiteral("Part number"), l.partNo,
                    edit([](Line& x, const QString& v) { x.partNo = v; }),
                    keyed(QStringLiteral("pn") + l.id), this);
    pn_->setObjectName(QStringLiteral("partNo"));
    top->addWidget(pn_, 1);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("removePart"));
    remove->setIcon(theme::icon(icons::kClose, theme::kMuted, 20));
    remove->setToolTip(QStringLiteral("Remove part"));
    remove->setProperty("readLast", true);  // after the line's fields
    // Removes by id rather than by position, so it still hits the right line after others were
    // added or removed; the refresh in edited() then drops this editor's row.
    connect(remove, &QToolButton::clicked, this, [tab, recId, id = l.id] {
      if (Rec* r = tab->rec(recId)) {
        r->parts.removeIf([&](const Line& x) { return x.id == id; });
        tab->edited();
      }
    });
    top->addWidget(remove, 0, Qt::AlignVCenter);
    col->addLayout(top);

    desc_ = new Field(
        QStringLiteral("Description"), l.desc, edit([](Line& x, const QString& v) { x.desc = v; }),
        keyed(QStringLiteral("pd") + l.id, QStringLiteral("Front brake pads, ceramic")), this);
    desc_->setObjectName(QStringLiteral("desc"));
    col->addWidget(desc_);

    auto* nums = new QHBoxLayout;
    nums->setSpacing(8);
    qty_ = new NumField(QStringLiteral("Qty"), l.qty, edit([](Line& x, double v) { x.qty = v; }),
                        keyedNumber(QStringLiteral("pq") + l.id), this);
    qty_->setObjectName(QStringLiteral("qty"));
    // Cost bypasses edit() because a new cost can also rewrite the price (see
    // PartsTab::costChanged).
    cost_ = new NumField(
        QStringLiteral("Cost each"), l.cost,
        [tab, recId, id = l.id](double v) { tab->costChanged(recId, id, v); },
        keyedNumber(QStringLiteral("pc") + l.id, QStringLiteral("$")), this);
    cost_->setObjectName(QStringLiteral("cost"));
    price_ = new NumField(QStringLiteral("Price each"), l.price,
                          edit([](Line& x, double v) { x.price = v; }),
                          keyedNumber(QStringLiteral("pp") + l.id, QStringLiteral("$")), this);
    price_->setObjectName(QStringLiteral("price"));
    // Filled by refresh with quantity times price; the fixed width keeps the totals of all lines
    // aligned.
    total_ = makeLabel(QString(), 15, 800, false, this);
    total_->setObjectName(QStringLiteral("lineTotal"));
    total_->setFixedWidth(84);
    total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nums->addWidget(qty_, 1);
    nums->addWidget(cost_, 2);
    nums->addWidget(price_, 2);
    nums->addWidget(total_, 0, Qt::AlignVCenter);
    col->addLayout(nums);

    profit_ = makeLabel(QString(), 12, 600, false, this);
    profit_->setObjectName(QStringLiteral("profit"));
    profit_->setAlignment(Qt::AlignRight);
    col->addWidget(profit_);
    col->addSpacing(4);
  }

  void refresh(const Line& l) {
    // A keystroke in one line leaves the other lines of a long job alone.
    const bool manager = AppData::i().can(QStringLiteral("manager"));
    // Skips all work when both the line and the viewer's manager right match what was last shown;
    // this relies on Line comparing field by field.
    if (shown_ && *shown_ == l && shownManager_ == manager) return;
    shown_ = l;
    shownManager_ = manager;
    syncText(pn_, l.partNo);
    syncText(desc_, l.desc);
    syncNumber(qty_, l.qty);
    syncNumber(cost_, l.cost);
    syncNumber(price_, l.price);
    total_->setText(money(l.qty * l.price));
    // Profit is shown only to managers and only when cost and price are both positive, which also
    // keeps the division by price below from dividing by zero.
    const bool show = l.cost > 0 && l.price > 0 && manager;
    profit_->setVisible(show);
    if (!show) return;
    // Example: price 50, cost 30, quantity 2 gives a margin of 20 / 50 * 100 = 40, so the line
    // reads "Profit" plus money(40), then "40% margin", in green.
    QString margin = fixedText((l.price - l.cost) / l.price * 100, 0);
    // A slightly negative margin rounded to no decimals prints "-0" (cost just above price); it is
    // shown as "0", still in red because price does not exceed cost.
    if (margin == QLatin1String("-0")) margin = QStringLiteral("0");
    profit_->setText(QStringLiteral("Profit ") + money((l.price - l.cost) * l.qty) +
                     QStringLiteral("  ·  ") + margin + QStringLiteral("% margin"));
    profit_->setStyleSheet(colored(l.price > l.cost ? meaning::kGreen : meaning::kRed));
  }

 private:
  QString lineId_;
  std::optional<Line> shown_;  // the line as last shown
  bool shownManager_ = false;
  Field* pn_;
  Field* desc_;
  NumField* qty_;
  NumField* cost_;
  NumField* price_;
  QLabel* total_;
  QLabel* profit_;
};

// The section of one recommended job: where it came from, its part lines and its controls.
class PartsRecSection : public Section {
 public:
  // The section is titled with the job's name, and only the job's id is kept, so every later
  // action looks the job up again through the tab.
  PartsRecSection(PartsTab* tab, const Rec& r, QWidget* parent)
      : Section(r.job, {}, nullptr, parent), tab_(tab), recId_(r.id) {
    setObjectName(QStringLiteral("recParts"));
    setProperty("recId", r.id);
    priority_ = makeLabel(QString(), 13, 800, false, this);
    priority_->setObjectName(QStringLiteral("priority"));
    // The priority label joins the header row only when the first item of the section's layout is
    // a horizontal layout; otherwise it stays a bare child of the section.
    if (auto* head = qobject_cast<QHBoxLayout*>(layout()->itemAt(0)->layout()))
      head->addWidget(priority_);
    content()->setSpacing(8);

    from_ = makeLabel(QString(), 12, 400, true, this);
    from_->setObjectName(QStringLiteral("from"));
    from_->setWordWrap(true);
    addWidget(from_);

    // This box is shown in place of the part lines while the job is marked as needing no parts.
    noParts_ = new QFrame(this);
    noParts_->setObjectName(QStringLiteral("noPartsBox"));
    noParts_->setStyleSheet(QStringLiteral("QFrame#noPartsBox { background: %1; border-radius: "
                                           "10px; } QLabel { color: black; }")
                                .arg(theme::css(meaning::kGreen)));
    auto* np = new QHBoxLayout(noParts_);
    np->setContentsMargins(12, 10, 12, 10);
    np->addWidget(theme::iconLabel(kCheckCircleIcon, 20, Qt::black, noParts_));
    auto* npText = makeLabel(QStringLiteral("No parts needed for this job (labor only)."), 0, 600,
                             false, noParts_);
    npText->setWordWrap(true);
    np->addWidget(npText, 1);
    addWidget(noParts_);

    auto* holder = new QWidget(this);
    lines_ = new QVBoxLayout(holder);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(8);
    linesHolder_ = holder;
    addWidget(holder);

    // A flow layout, so the button, chip and job total wrap onto new rows on narrow widths.
    auto* controls = new QWidget(this);
    auto* flow = new FlowLayout(controls, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    add_ =
        makeButton(QStringLiteral("Add part"), QStringLiteral("outlined"), icons::kAdd, controls);
    add_->setObjectName(QStringLiteral("addPart"));
    connect(add_, &QPushButton::clicked, this, [this] { tab_->addPart(recId_); });
    flow->addWidget(add_);
    chip_ = makeChip(QStringLiteral("No parts"), kBlockIcon, controls);
    chip_->setObjectName(QStringLiteral("noParts"));
    // Toggling only flips the flag; existing part lines are kept, just hidden while the flag is
    // set.
    connect(chip_, &QPushButton::clicked, this, [this] {
      if (Rec* r = tab_->rec(recId_)) {
        r->noParts = !r->noParts;
        tab_->edited();
      }
    });
    flow->addWidget(chip_);
    jobParts_ = makeLabel(QString(), 0, 700, false, controls);
    jobParts_->setObjectName(QStringLiteral("jobParts"));
    // Gives the text label the button's height so all items in a flow row line up.
    jobParts_->setMinimumHeight(add_->sizeHint().height());
    flow->addWidget(jobParts_);
    addWidget(controls);
  }

  void refresh(const Rec& r) {
    if (auto* title = findChild<QLabel*>(QStringLiteral("sectionTitle"))) title->setText(r.job);
    // "now" maps to Now (red) and "later" to Later (green); any other value, empty included, maps
    // to Soon (yellow).
    const bool now = r.priority == QLatin1String("now");
    const bool soon = r.priority != QLatin1String("later") && !now;
    priority_->setText(now    ? QStringLiteral("Now")
                       : soon ? QStringLiteral("Soon")
                              : QStringLiteral("Later"));
    priority_->setStyleSheet(colored(now    ? meaning::kRed
                                     : soon ? meaning::kYellow
                                            : meaning::kGreen));

    // Item and cause are joined with a dot; when both are empty the label is hidden rather than
    // left blank.
    QStringList from;
    if (!r.item.isEmpty()) from << r.item;
    if (!r.cause.isEmpty()) from << r.cause;
    from_->setText(from.join(QStringLiteral(" · ")));
    from_->setVisible(!from.isEmpty());

    noParts_->setVisible(r.noParts);
    linesHolder_->setVisible(!r.noParts);
    QStringList ids;
    for (const Line& l : r.parts) ids << l.id;
    // Creates editors only for line ids not yet shown and removes those whose lines are gone;
    // existing editors keep their widgets, so text being typed survives.
    syncRows(lines_, lineRows_, ids, [&](const QString& id) -> QWidget* {
      for (const Line& l : r.parts)
        if (l.id == id) return new PartsLineEditor(tab_, recId_, l, linesHolder_);
      return nullptr;
    });
    // Numbers lines from 1 in list order, so after a removal the later lines are renumbered.
    int number = 0;
    for (const Line& l : r.parts)
      if (auto* e = static_cast<PartsLineEditor*>(lineRows_.value(l.id))) {
        e->refresh(l);
        // Each field says which line of which job it is ("Brake pads, part 2: Part number").
        nameWithRow(e, r.job + QStringLiteral(", part %1").arg(++number));
      }

    add_->setVisible(!r.noParts);
    // With part lines present and the flag off, the chip is hidden, so a job that has parts cannot
    // be marked as needing none.
    chip_->setVisible(r.parts.isEmpty() || r.noParts);
    chip_->setText(r.noParts ? QStringLiteral("Undo: needs parts") : QStringLiteral("No parts"));
    nameWithRow(add_->parentWidget(), r.job);
    chip_->setIcon(theme::icon(r.noParts ? kUndoIcon : kBlockIcon,
                               r.noParts ? theme::kOnPrimaryContainer : theme::kOnSurface, 18));
    setChipSelected(chip_, r.noParts);
    jobParts_->setText(QStringLiteral("Job parts ") + money(r.partsTotal()));
  }

 private:
  PartsTab* tab_;
  QString recId_;
  QLabel* priority_;
  QLabel* from_;
  QFrame* noParts_;
  QWidget* linesHolder_;
  QVBoxLayout* lines_;
  QHash<QString, QWidget*> lineRows_;
  QPushButton* add_;
  QPushButton* chip_;
  QLabel* jobParts_;
};

// The labels are parented to the scroll column's body; the closing refresh fills in the totals and
// sections.
PartsTab::PartsTab(const QString& ticketId, QWidget* parent) : JobView(parent), id_(ticketId) {
  setObjectName(QStringLiteral("partsTab"));
  QVBoxLayout* col = tabs::scrollColumn(this);
  QWidget* body = col->parentWidget();

  auto* head = new QHBoxLayout;
  auto* title = makeLabel(QStringLiteral("Parts for each job"), 22, 800, false, body);
  head->addWidget(title, 1);
  total_ = makeLabel(QString(), 15, 800, false, body);
  total_->setObjectName(QStringLiteral("partsTotal"));
  head->addWidget(total_);
  col->addLayout(head);

  empty_ = makeLabel(QStringLiteral("No jobs yet. The tech's recommendations from the inspection "
                                    "show up here for pricing."),
                     0, 400, true, body);
  empty_->setObjectName(QStringLiteral("partsEmpty"));
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignCenter);
  col->addWidget(empty_);

  recs_ = new QVBoxLayout;
  recs_->setSpacing(14);
  col->addLayout(recs_);
  col->addStretch(1);
  refresh();
}

// Looked up on each call, so a record replaced in AppData is picked up and a deleted one yields
// null.
Ticket* PartsTab::job() const { return findJob(id_); }

Rec* PartsTab::rec(const QString& recId) const {
  if (Ticket* t = job())
    for (Rec& r : t->recs)
      if (r.id == recId) return &r;
  return nullptr;
}

Line* PartsTab::line(const QString& recId, const QString& lineId) const {
  if (Rec* r = rec(recId))
    for (Line& l : r->parts)
      if (l.id == lineId) return &l;
  return nullptr;
}

// When the job is gone, refresh returns early and the widgets keep their last content.
void PartsTab::refresh() {
  const Ticket* t = job();
  if (!t) return;
  const QList<Rec> recs = listed(*t);
  // Only listed jobs count, so declined jobs add nothing to the total. Example: listed totals of
  // 120 and 45.5 make "Parts total" plus money(165.5).
  double sum = 0;
  QStringList ids;
  for (const Rec& r : recs) {
    sum += r.partsTotal();
    ids << r.id;
  }
  total_->setText(QStringLiteral("Parts total ") + money(sum));
  empty_->setVisible(recs.isEmpty());
  QWidget* body = empty_->parentWidget();
  syncRows(recs_, recRows_, ids, [&](const QString& id) -> QWidget* {
    for (const Rec& r : recs)
      if (r.id == id) return new PartsRecSection(this, r, body);
    return nullptr;
  });
  for (const Rec& r : recs)
    if (auto* s = static_cast<PartsRecSection*>(recRows_.value(r.id))) s->refresh(r);
}

// Saves before refreshing, so what is shown is always what was saved.
void PartsTab::edited() {
  AppData::i().save();
  refresh();
}

// The cost is always stored; the price is overwritten only when the matrix gives a positive
// result, so a hand-entered price survives a cost the matrix does not price.
void PartsTab::costChanged(const QString& recId, const QString& lineId, double cost) {
  Line* l = line(recId, lineId);
  if (!l) return;
  l->cost = cost;
  const double price = priceFromCost(AppData::i().shop.matrix, cost);
  if (price > 0) l->price = price;  // the refresh shows it in the price field
  edited();
}

// Only the first line of a job is prefilled: job "Brake pads" yields the job's part number and the
// description "Brake pads part". Later lines start empty.
void PartsTab::addPart(const QString& recId) {
  Rec* r = rec(recId);
  if (!r) return;
  Line l(QStringLiteral("part"));
  if (r->parts.isEmpty()) {
    l.partNo = r->partNo;
    l.desc = r->job + QStringLiteral(" part");
  }
  r->parts.append(l);
  edited();  // the line added takes the focus, its part number selected (the keyboard rule)
}
