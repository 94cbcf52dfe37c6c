// The home page's dashboard: stage groups of job cards under the views Mine, Available and All,
// the greeting card, the welcome card and the warranty-story box.

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/home/home_page.h"
#include "app/records/data.h"
#include "app/records/demo.h"
#include "app/records/limits.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/lazy_grid.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"

namespace {

// The colour of the error icon on a card whose job has no advisor yet.
const QColor kLightViolet(0xB7, 0x9C, 0xFF);

// A small rounded label in a colour: its text, a faint fill and a stronger border of that
// colour. It paints itself rather than through a style sheet of its own, which would have it
// styled apart from the application's sheet (each card has one or two).
class Chip : public QLabel {
 public:
  Chip(const QString& text, const QColor& color, QWidget* parent)
      : QLabel(text, parent), color_(color) {}

 protected:
  // Paints the frame and then the text inside contentsRect(), so the margins that chip() sets are
  // the padding between the border and the text.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(0.16);
    QColor border = color_;
    border.setAlphaF(0.70);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.setPen(color_);
    p.drawText(contentsRect(), int(alignment()), text());
  }

 private:
  QColor color_;
};

// The side margin grows with the font. For example, if an 'x' is 8 pixels wide, side is 10 + 4 =
// 14 pixels on each side, with 4 pixels above and below.
QLabel* chip(const QString& text, const QColor& color, QWidget* parent) {
  auto* l = new Chip(text, color, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(theme::font(12, 800));
  // Around the text: the border, the padding and the indent a framed label gives its text.
  const int side = 10 + l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  l->setContentsMargins(side, 4, side, 4);
  // Maximum horizontal policy: the chip can shrink but never grows wider than its text, so a row
  // of chips stays packed at the left.
  l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return l;
}

// The greeting card: a violet gradient with a glow and a faint watermark of the icon.
class HeroCard : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Four rings, each wider than the card. For i = 4 down to 1 the pen is 8, 6, 4 and 2 pixels
    // wide with alpha 18, 36, 54 and 72, so the glow is faint and wide outside and stronger near
    // the edge.
    for (int i = 4; i > 0; --i) {  // the glow
      p.setPen(QPen(QColor(0x7C, 0x3A, 0xED, 18 * (5 - i)), i * 2));
      p.drawRoundedRect(r.adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 22, 22);
    }
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x6D, 0x28, 0xD9));
    g.setColorAt(0.55, QColor(0x2A, 0x14, 0x58));
    g.setColorAt(1, QColor(0x12, 0x0A, 0x24));
    QPainterPath path;
    path.addRoundedRect(r, 22, 22);
    p.fillPath(path, g);
    // Clipping to the rounded path keeps the watermark inside the card's corners. The opacity
    // applies to everything painted after it.
    p.setClipPath(path);
    p.setOpacity(0.22);
    // The watermark stands at the right of the greeting, above the counters: never under them,
    // and as far from the card's top as from what follows it.
    const qreal bottom = counters_ ? counters_->geometry().top() : r.bottom();
    // The watermark's side is the room between the card's top and the counters, minus a margin
    // above and below, capped at 170. For example, counters at y = 150 and r.top() = 4 give 150 -
    // 4 - 20 = 126.
    const int w = int(qMin(bottom - r.top() - 2 * kMarkMargin, 170.0));
    // With no room left (a very short card), no watermark is drawn.
    if (w <= 0) return;
    // Drawn for the screen's pixels and kept while its size holds.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is rebuilt only when its pixel width or the screen's ratio changes, so repaints
    // at the same size reuse it.
    if (mark_.width() != qRound(w * ratio) || mark_.devicePixelRatio() != ratio)
      mark_ = appIcon(w, true, ratio);
    // Centres the mark vertically in the space above the counters, so the gap above it equals the
    // gap below it.
    const int top = int(r.top() + (bottom - r.top() - w) / 2);
    p.drawPixmap(QRect(int(r.right()) - w - 18, top, w, w), mark_);
  }

 public:
  // The counters' strip, when the card has one: the watermark keeps above it.
  void setCounters(QWidget* strip) { counters_ = strip; }

 private:
  static constexpr qreal kMarkMargin = 10;
  QPixmap mark_;
  QPointer<QWidget> counters_;
};

}  // namespace

// Counts whole minutes. For example, 90 minutes gives "1h ago" and 1500 minutes gives "1d ago". A
// time in the future gives a negative count and reads "just now".
QString agoText(const DateTime& time) {
  const qint64 elapsed = DateTime::now().toEpochMicros() - time.toEpochMicros();
  const qint64 m = elapsed / 60'000'000;
  if (m < 1) return QStringLiteral("just now");
  if (m < 60) return QStringLiteral("%1m ago").arg(m);
  if (m < 1440) return QStringLiteral("%1h ago").arg(m / 60);
  return QStringLiteral("%1d ago").arg(m / 1440);
}

// Hours 0 to 11 get morning, 12 to 16 get afternoon, and 17 onward gets evening.
QString greetingFor(int hour) {
  if (hour < 12) return QStringLiteral("Good morning");
  if (hour < 17) return QStringLiteral("Good afternoon");
  return QStringLiteral("Good evening");
}

// Shows the number only when it is known; otherwise it shows an ellipsis placeholder.
QString HomePage::figure(qsizetype n, bool known) {
  return known ? QString::number(n) : QStringLiteral("…");
}

QWidget* HomePage::_dashboard(const QList<const Ticket*>& jobs) {
  AppData& data = AppData::i();
  // Until every open job is here (many open jobs: start-up read each group's first page), the
  // figures come from the stored counts where they can, else show "…".
  const bool known = data.openComplete();
  // Sums every stored count whose key begins with the stage tag built from an empty key. This
  // total is the All figure until every open job has arrived.
  const auto& stored = data.storedCounts();
  qsizetype storedShopJobs = 0;
  for (auto it = stored.cbegin(); it != stored.cend(); ++it)
    if (it.key().startsWith(AppData::stageTag(QString()))) storedShopJobs += it.value();
  const User* me = data.me ? &*data.me : nullptr;

  QList<const Ticket*> shopJobs, stories, mine, open;
  // Warranty-only jobs are listed apart as stories. A shop job can land in both Mine and
  // Available.
  for (const Ticket* t : jobs) (t->warrantyOnly ? stories : shopJobs) << t;
  for (const Ticket* t : shopJobs) {
    if (isMine(*t, me)) mine << t;
    // With nobody signed in, Available means the jobs that still need an advisor.
    if (me ? openToTake(*t, *me) : needsAdvisor(*t)) open << t;
  }
  const QString view = _view();
  // Any view other than "mine" or "open" shows every shop job.
  const QList<const Ticket*>& shown = view == QLatin1String("mine")   ? mine
                                      : view == QLatin1String("open") ? open
                                                                      : shopJobs;

  auto* dash = new QWidget(column_->parentWidget());  // its final parent: polished once
  dash->setObjectName(QStringLiteral("dashboard"));
  auto* l = new QVBoxLayout(dash);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->addWidget(makeLabel(QStringLiteral("Dashboard"), 20, 900));
  head->addStretch(1);
  // One button whose label, name and action depend on whether demo vehicles are present: it either
  // removes them or loads them.
  QPushButton* demo;
  if (hasDemo(data)) {
    demo = makeButton(QStringLiteral("Remove demo vehicles"), QStringLiteral("text"), icons::kSweep,
                      dash);
    demo->setObjectName(QStringLiteral("removeDemo"));
    connect(demo, &QPushButton::clicked, this, [this] { _removeDemo(); });
  } else {
    demo =
        makeButton(QStringLiteral("Try demo vehicles"), QStringLiteral("text"), icons::kPlay, dash);
    demo->setObjectName(QStringLiteral("loadDemo"));
    demo->setProperty("adds", true);
    connect(demo, &QPushButton::clicked, this, [this] { _loadDemo(); });
  }
  head->addWidget(demo);
  l->addLayout(head);

  // The segmented view control.
  auto* seg = new QFrame(dash);
  seg->setObjectName(QStringLiteral("views"));
  nameChoiceBox(seg, QStringLiteral("Jobs shown"));
  seg->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* sl = new QHBoxLayout(seg);
  sl->setContentsMargins(3, 3, 3, 3);
  sl->setSpacing(2);
  auto* group = new QButtonGroup(seg);
  const struct {
    const char* key;
    const char* label;
    QString n;
  } segments[] = {
      {"mine", "Mine  ", figure(mine.size(), known)},
      {"open", "Available  ", figure(open.size(), known)},
      {"all", "All  ", known ? QString::number(shopJobs.size()) : QString::number(storedShopJobs)}};
  for (const auto& s : segments) {
    auto* b = new QPushButton(QString::fromUtf8(s.label) + s.n, seg);
    b->setObjectName(QStringLiteral("view_") + QString::fromUtf8(s.key));
    b->setCheckable(true);
    b->setChecked(view == QLatin1String(s.key));
    b->setCursor(Qt::PointingHandCursor);
    group->addButton(b);
    const QString key = QString::fromUtf8(s.key);
    // The choice is kept in _viewChoice and the whole page is rebuilt, so every figure and group
    // reflects the new view.
    connect(b, &QPushButton::clicked, this, [this, key] {
      _viewChoice = key;
      rebuild();
    });
    sl->addWidget(b);
  }
  l->addWidget(seg, 0, Qt::AlignLeft);

  if (shown.isEmpty()) {
    QString text;
    // In Mine, an empty list also points to how many jobs wait under Available, when there are
    // any.
    if (view == QLatin1String("mine"))
      text = open.isEmpty() ? QStringLiteral("Nothing assigned to you right now.")
                            : QStringLiteral(
                                  "Nothing assigned to you right now. %1 waiting under "
                                  "Available.")
                                  .arg(open.size());
    else if (view == QLatin1String("open"))
      text = QStringLiteral("Nothing waiting to be taken.");
    else
      text = _query.isEmpty() ? QStringLiteral(
                                    "No open repair orders. Tap New job to write one "
                                    "up, or try the demo vehicles.")
                              : QStringLiteral("No matches.");
    auto* none = makeLabel(text, 0, 400, true, dash);
    none->setObjectName(QStringLiteral("dashboardEmpty"));
    none->setAlignment(Qt::AlignCenter);
    none->setWordWrap(true);
    l->addWidget(none);
  }

  // The stage grid. Jobs in a stage outside the table go to a last group, so every role can
  // still reach them under All. Before the first frame the hero, the search field and the
  // headings above it fill part of the window; a card fills its share of a row.
  fillFirstScreen(kLeastAboveCards - kLeastAboveList);
  // A card's share of the height kept for a row. For example, with three columns each card takes a
  // third of kLeastCardRow.
  const int cardShare = kLeastCardRow / dashboardColumns(window()->width());
  struct Group {
    QString key;
    QString label;
    QList<const Ticket*> jobs;
  };
  QList<Group> groups;
  // Groups follow the order of stages(), skip "closed", and end with an unkeyed "Other stages"
  // group.
  for (const Stage& st : stages()) {
    if (st.key == QLatin1String("closed")) continue;
    groups.append({st.key, st.label, {}});
  }
  groups.append({QString(), QStringLiteral("Other stages"), {}});
  // A job in a known stage goes to that stage's group. A job whose stage is unknown goes to the
  // last group. A closed job is shown in no group.
  for (const Ticket* t : shown) {
    const Stage* st = stageFor(t->stage);
    if (st && st->key != QLatin1String("closed")) {
      for (Group& g : groups)
        if (g.key == st->key) g.jobs << t;
    } else if (!st) {
      groups.last().jobs << t;
    }
  }
  for (const Group& g : groups) {
    if (g.jobs.isEmpty()) continue;
    auto* gh = new QHBoxLayout;
    gh->setSpacing(8);
    auto* dot = new QLabel(dash);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(theme::css(stageColor(g.key))));
    gh->addWidget(dot);
    auto* gl = makeLabel(g.label, 15, 800, false, dash);
    gl->setObjectName(QStringLiteral("groupLabel"));
    gh->addWidget(gl);
    // The group's size: before the rest arrives, the stored count in the All view.
    const bool all = showAllGroups_.contains(g.key);
    // Before every open job has arrived, a group is counted only in the All view and only when it
    // is a real stage; the stored counts are kept per stage, so Mine, Available and Other show an
    // ellipsis.
    const bool counted = known || (view == QLatin1String("all") && !g.key.isEmpty());
    // Before arrival, total is the stored count even when it is not shown. It still names the grid
    // for assistive tools, but pageEnd receives the loaded number instead.
    const qsizetype total = known ? g.jobs.size() : stored.value(AppData::stageTag(g.key));
    auto* size = makeLabel(figure(total, counted), 0, 700, true, dash);
    size->setObjectName(QStringLiteral("groupSize"));
    gh->addWidget(size);
    gh->addStretch(1);
    l->addLayout(gh);
    // Only the first kFirstPage cards are shown until the group is expanded.
    const qsizetype count = all ? g.jobs.size() : qMin<qsizetype>(g.jobs.size(), kFirstPage);
    QWidget* grid;
    if (all) {
      // Every card of the group: only those near what the page shows are built.
      auto* lazy = lazyJobs(g.jobs, dash, 12, [this](const Ticket& t, QWidget* parent) {
        return _roCard(t, parent);
      });
      lazy->setColumnRule(dashboardColumns);
      grid = lazy;
    } else {
      grid = new QWidget(dash);
      auto* flow = new FlowLayout(grid, 12, 12);
      flow->setColumnRule(dashboardColumns);
      for (qsizetype i = 0; i < count; ++i)
        place(cardShare, [this, grid = QPointer<QWidget>(grid), flow, id = g.jobs[i]->id] {
          const Ticket* t = AppData::i().find(id);
          if (grid && t) flow->addWidget(_roCard(*t, grid));
        });
    }
    grid->setObjectName(QStringLiteral("stageGrid"));
    grid->setProperty("stage", g.key);
    // Its cards are read in a group that says how many there are.
    nameChoiceBox(grid, g.label + QStringLiteral(", ") +
                            (total == 1 ? QStringLiteral("1 job")
                                        : QStringLiteral("%1 jobs").arg(total)));
    l->addWidget(grid);
    const QString key = g.key;
    // pageEnd offers Show all while cards are hidden, or says more are loading when the group is
    // expanded early.
    pageEnd(l, dash, all, count, counted ? total : g.jobs.size(), [this, key] {
      showAllGroups_.insert(key);
      rebuild();
    });
    // The layout already adds its own spacing, so this tops the gap up to 14 pixels between
    // groups. With a spacing of 12, that adds 2.
    l->addSpacing(14 - l->spacing());
  }

  if (!stories.isEmpty()) {
    l->addWidget(makeLabel(QStringLiteral("Warranty stories"), 15, 800, false, dash));
    // Stories are paged the same way as the stage groups, through the single flag showAllStories_.
    const qsizetype count =
        showAllStories_ ? stories.size() : qMin<qsizetype>(stories.size(), kFirstPage);
    QWidget* box;
    if (showAllStories_) {
      box = lazyJobs(stories, dash, l->spacing(),
                     [this](const Ticket& t, QWidget* parent) { return storyRow(t, parent); });
    } else {
      box = new QWidget(dash);
      auto* bl = new QVBoxLayout(box);
      bl->setContentsMargins(0, 0, 0, 0);
      bl->setSpacing(l->spacing());
      for (qsizetype i = 0; i < count; ++i)
        place(kLeastRow, [this, box = QPointer<QWidget>(box), bl, id = stories[i]->id] {
          const Ticket* t = AppData::i().find(id);
          if (box && t) bl->addWidget(storyRow(*t, box));
        });
    }
    box->setObjectName(QStringLiteral("stories"));
    l->addWidget(box);

    // The search narrows the stories; without one, the stored count is their number.
    const qsizetype total =
        known || !_query.isEmpty() ? stories.size() : stored.value(AppData::kStoryTag);
    pageEnd(l, dash, showAllStories_, count, total, [this] {
      showAllStories_ = true;
      rebuild();
    });
  }
  return dash;
}

// Adds a Show all button only while collapsed and fewer than total items are shown. When expanded
// before every open job has arrived, it adds a loading note instead; otherwise it adds nothing.
void HomePage::pageEnd(QBoxLayout* l, QWidget* parent, bool all, qsizetype shown, qsizetype total,
                       std::function<void()> open) {
  if (!all && shown < total) {
    l->addWidget(showAllButton(int(total), parent, std::move(open)), 0, Qt::AlignLeft);
  } else if (all && !AppData::i().openComplete()) {
    // Opened before the rest of the open jobs arrived: they fill in when it does.
    auto* wait = makeLabel(QStringLiteral("Loading the rest…"), 0, 600, true, parent);
    wait->setObjectName(QStringLiteral("groupBusy"));
    l->addWidget(wait);
  }
}

QWidget* HomePage::storyRow(const Ticket& t, QWidget* parent) {
  AppData& data = AppData::i();
  auto* row = new TapCard(parent);
  row->setObjectName(QStringLiteral("storyRow"));
  row->setProperty("ticketId", t.id);
  row->setProperty("card", true);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(14, 10, 10, 10);
  rl->setSpacing(12);
  rl->addWidget(theme::iconLabel(icons::kVerified, 24, theme::kTertiary, row));
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(makeLabel(t.title(), 0, 700, false, row));
  col->addWidget(makeLabel(QStringLiteral("Warranty story  ·  ") + shortDate(t.created), 12.5, 400,
                           true, row));
  rl->addLayout(col, 1);
  rl->addWidget(theme::iconLabel(icons::kChevronRight, 22, theme::kMuted, row));
  const QString id = t.id;
  // Tapping opens the story, looked up by id so that a deleted story does nothing.
  connect(row, &TapCard::tapped, this, [this, id] {
    if (Ticket* job = find(id)) _open(*job);
  });
  if (data.can(QStringLiteral("manager")))
    connect(row, &TapCard::longPressed, this, [this, id] {
      // The manager right is checked when the listener is connected and checked again on each
      // press, since the signed-in user can change while the row lives.
      if (!mayNow(QStringLiteral("manager"))) return;
      _selected.insert(id);
      rebuild();
      focusJob(id);
    });
  return row;
}

QWidget* HomePage::_roCard(const Ticket& t, QWidget* parent) {
  AppData& data = AppData::i();
  const User* me = data.me ? &*data.me : nullptr;
  const bool needs = needsAdvisor(t);
  const QString owner = stageOwner(t.stage);
  // A non-blank RO number is preferred; without one, the work-order number is used, and without
  // both the card shows no number.
  QString number;
  if (!t.ro.trimmed().isEmpty())
    number = QStringLiteral("RO ") + t.ro.trimmed();
  else if (t.workOrder)
    number = QStringLiteral("WO ") + QString::number(*t.workOrder);
  int live = 0;
  bool urgent = false;
  // Declined recommendations are not counted. Any remaining one with priority "now" marks the card
  // as urgent.
  for (const Rec& r : t.recs) {
    if (r.status == QLatin1String("declined")) continue;
    ++live;
    if (r.priority == QLatin1String("now")) urgent = true;
  }
  QString who;
  if (!t.assignedTo.isEmpty())
    who = QStringLiteral("With ") + t.assignedTo;
  else if (needs)
    who = QStringLiteral("No advisor yet");
  else {
    const QString label = roleLabel(owner);
    // The owner role's label is lowercased, or the raw owner key is used when the role has no
    // label.
    who = QStringLiteral("Waiting for any ") + (label.isEmpty() ? owner : label.toLower());
  }

  auto* card = new TapCard(parent);
  card->setObjectName(QStringLiteral("roCard"));
  card->setProperty("ticketId", t.id);
  card->setProperty("needs", needs);  // styled by the application's sheet
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(6);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  const Stage* st = stageFor(t.stage);
  top->addWidget(chip(st ? st->label : t.stage, stageColor(t.stage), card));
  if (t.demo) top->addWidget(chip(QStringLiteral("DEMO"), theme::kTertiary, card));
  top->addStretch(1);
  if (!t.tag.isEmpty()) {
    auto* tag = makeLabel(glimpse(QStringLiteral("Tag ") + t.tag, 20), 0, 800, false, card);
    tag->setObjectName(QStringLiteral("tag"));
    top->addWidget(tag);
  }
  l->addLayout(top);

  const QString vehicle = t.vehicle.trimmed();
  auto* v =
      makeLabel(vehicle.isEmpty() ? QStringLiteral("Vehicle not entered yet") : glimpse(vehicle),
                17, 800, false, card);
  v->setObjectName(QStringLiteral("vehicle"));
  v->setMinimumWidth(10);
  v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(v);

  QStringList meta;
  if (!number.isEmpty()) meta << number;
  if (!t.customer.isEmpty()) meta << t.customer;
  meta << agoText(t.created);
  auto* m = makeLabel(glimpse(joinDots(meta)), 12.5, 400, true, card);
  m->setObjectName(QStringLiteral("meta"));
  m->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(m);

  auto* whoRow = new QHBoxLayout;
  whoRow->setSpacing(6);
  whoRow->addWidget(needs ? theme::iconLabel(icons::kError, 16, kLightViolet, card)
                          : theme::iconLabel(icons::kPersonOutline, 16, theme::kMuted, card));
  QString whoText = who;
  // The advisor is added only when it differs from the person the job is with, so no name is shown
  // twice.
  if (!t.advisor.isEmpty() && t.advisor != t.assignedTo)
    whoText += QStringLiteral("  ·  Advisor ") + t.advisor;
  auto* w = makeLabel(glimpse(whoText), 0, 400, false, card);
  w->setObjectName(QStringLiteral("who"));
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  whoRow->addWidget(w, 1);
  l->addLayout(whoRow);

  if (live > 0 || !t.lines.isEmpty()) {
    QStringList parts;
    if (live > 0) parts << QString::number(live) + (live == 1 ? " job" : " jobs");
    if (urgent) parts << QStringLiteral("needs attention now");
    // A total appears only when the job has lines, and it is computed with the shop's settings.
    if (!t.lines.isEmpty()) parts << money(totals(t, data.shop).total);
    auto* jobs = makeLabel(joinDots(parts), 12.5, 400, true, card);
    jobs->setObjectName(QStringLiteral("jobsLine"));
    jobs->setWordWrap(true);  // a large total moves to a line of its own, never cut
    l->addWidget(jobs);
  }

  const QString id = t.id;
  QList<QPushButton*> buttons;
  // Only advisors and managers may take a job that has no advisor; managers see "Take it" and
  // advisors see "Accept".
  if (needs && me &&
      (me->role == QLatin1String("advisor") || me->role == QLatin1String("manager"))) {
    auto* b = makeButton(
        me->role == QLatin1String("manager") ? QStringLiteral("Take it") : QStringLiteral("Accept"),
        QStringLiteral("filled"), icons::kHand, card);
    b->setObjectName(QStringLiteral("accept"));
    b->setProperty("acts", true);  // the job changes hands at once
    connect(b, &QPushButton::clicked, this, [this, id] { _accept(id); });
    buttons << b;
  }
  // Reassigning is offered to a manager, or to anyone when nobody is signed in and the team has no
  // PIN, and only when there is more than one user to choose from.
  if ((me ? me->role == QLatin1String("manager") : !data.teamHasPin()) && data.users.size() > 1) {
    auto* b =
        makeButton(needs ? QStringLiteral("Assign advisor") : QStringLiteral("Change advisor"),
                   QStringLiteral("outlined"), icons::kPersonAdd, card);
    b->setObjectName(QStringLiteral("assign"));
    connect(b, &QPushButton::clicked, this, [this, id] { _assignAdvisor(id); });
    buttons << b;
  }
  // A job with an advisor that the signed-in user could take is opened instead of taken from the
  // card.
  if (me && !needs && openToTake(t, *me)) {
    auto* b = makeButton(QStringLiteral("Open to accept"), QStringLiteral("tonal"),
                         icons::kOpenInNew, card);
    b->setObjectName(QStringLiteral("openToAccept"));
    connect(b, &QPushButton::clicked, this, [this, id] {
      if (Ticket* job = find(id)) _open(*job);
    });
    buttons << b;
  }
  if (!buttons.isEmpty()) {
    auto* row = new QWidget(card);
    auto* flow = new FlowLayout(row, 8, 8);
    for (QPushButton* b : buttons) flow->addWidget(b);
    l->addSpacing(4);
    l->addWidget(row);
    // Every card has the same buttons: each says which job it acts on.
    nameWithRow(row, number.isEmpty() ? v->text() : v->text() + QStringLiteral(", ") + number);
  }

  connect(card, &TapCard::tapped, this, [this, id] {
    if (Ticket* job = find(id)) _open(*job);
  });
  // The manager-only long press selects the card, rebuilds the page and returns focus to this job.
  if (data.can(QStringLiteral("manager")))
    connect(card, &TapCard::longPressed, this, [this, id] {
      if (!mayNow(QStringLiteral("manager"))) return;
      _selected.insert(id);
      rebuild();
      focusJob(id);
    });
  return card;
}

QWidget* HomePage::_hero() {
  AppData& data = AppData::i();
  auto* card = new HeroCard;
  card->setObjectName(QStringLiteral("hero"));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(22, 20, 22, 20);
  l->setSpacing(14);
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  auto* icon = new QLabel(card);
  icon->setPixmap(appIcon(54));
  icon->setFixedSize(54, 54);
  row->addWidget(icon);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  // Uses the local hour and only the first word of the signed-in user's name.
  QString greeting = greetingFor(DateTime::now().toLocal().hour);
  if (data.me) greeting += QStringLiteral(", ") + data.me->name.section(u' ', 0, 0);
  auto* g = makeLabel(greeting, 22, 900, false, card);
  g->setObjectName(QStringLiteral("greeting"));
  col->addWidget(g);
  // Without a shop name, the card shows the slogan instead.
  auto* shop = makeLabel(
      data.shop.name.isEmpty() ? QStringLiteral("Concern. Cause. Correction.") : data.shop.name, 0,
      600, false, card);
  shop->setObjectName(QStringLiteral("shopName"));
  shop->setProperty("onHero", true);
  col->addWidget(shop);
  row->addLayout(col, 1);
  l->addLayout(row);

  // The counters are counted over every ticket in data, not over the filtered list the dashboard
  // shows.
  if (showShop(data.shop)) {
    int openJobs = 0, withYou = 0, needing = 0;
    for (const Ticket& t : data.tickets) {
      if (isActive(t) && !t.warrantyOnly) ++openJobs;
      if (isActive(t) && data.me && !t.assignedId.isEmpty() && t.assignedId == data.me->id)
        ++withYou;
      if (needsAdvisor(t)) ++needing;
    }
    auto* stripBox = new QWidget(card);
    auto* strip = new QHBoxLayout(stripBox);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(10);
    // Registered so that the watermark stays above the counters.
    card->setCounters(stripBox);
    // Before every open job is here, only the open jobs' number is known (stored counts).
    const bool known = data.openComplete();
    // Before every open job has arrived, only the open count is trusted, taken from the stored
    // counts; the other two figures show an ellipsis.
    if (!known) {
      openJobs = 0;
      for (auto it = data.storedCounts().cbegin(); it != data.storedCounts().cend(); ++it)
        if (it.key().startsWith(AppData::stageTag(QString()))) openJobs += int(it.value());
    }
    const struct {
      const char* name;
      const char* label;
      QString n;
    } counters[] = {{"count_open", "Open jobs", QString::number(openJobs)},
                    {"count_mine", "With you", figure(withYou, known)},
                    {"count_needs", "Need an advisor", figure(needing, known)}};
    for (const auto& c : counters) {
      auto* box = new QFrame(stripBox);
      box->setObjectName(QStringLiteral("counter"));
      auto* bl = new QVBoxLayout(box);
      bl->setContentsMargins(14, 8, 14, 8);
      bl->setSpacing(0);
      auto* n = makeLabel(c.n, 24, 900, false, box);
      n->setObjectName(QString::fromUtf8(c.name));
      bl->addWidget(n);
      auto* label = makeLabel(QString::fromUtf8(c.label), 11.5, 600, false, box);
      label->setProperty("onHero", true);
      bl->addWidget(label);
      strip->addWidget(box, 1);
    }
    l->addWidget(stripBox);
  }
  return card;
}

QWidget* HomePage::_welcome() {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("welcome"));
  card->setProperty("card", true);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(24, 26, 24, 26);
  l->setSpacing(12);
  auto* icon = new QLabel(card);
  icon->setPixmap(appIcon(110));
  icon->setFixedSize(110, 110);
  l->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = makeLabel(QStringLiteral("Concern. Cause. Correction."), 22, 900, false, card);
  title->setAlignment(Qt::AlignCenter);
  l->addWidget(title);
  auto* text = makeLabel(
      QStringLiteral("Write clear, complete warranty stories, run full multi-point inspections, "
                     "recommend work and send invoices, right from your phone."),
      0, 400, true, card);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  l->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* start =
      makeButton(QStringLiteral("Start your first job"), QStringLiteral("filled"), icons::kAdd);
  start->setObjectName(QStringLiteral("startFirstJob"));
  start->setProperty("adds", true);
  connect(start, &QPushButton::clicked, this, [this] { _new(); });
  buttons->addWidget(start);
  // The demo offer on the welcome card is shown only when showShop() accepts the shop.
  if (showShop(AppData::i().shop)) {
    auto* demo =
        makeButton(QStringLiteral("Try demo vehicles"), QStringLiteral("outlined"), icons::kPlay);
    demo->setObjectName(QStringLiteral("welcomeDemo"));
    demo->setProperty("adds", true);
    connect(demo, &QPushButton::clicked, this, [this] { _loadDemo(); });
    buttons->addWidget(demo);
  }
  buttons->addStretch(1);
  l->addSpacing(4);
  l->addLayout(buttons);
  return card;
}

QWidget* HomePage::_warrantyBox() {
  auto* card = new TapCard;
  card->setObjectName(QStringLiteral("warrantyBox"));
  // The box has its own style sheet for the violet fill, which applies only to TapCard widgets in
  // this card.
  card->setStyleSheet(QStringLiteral(
      "TapCard { background: #2A2040; border: 1px solid #3B2A60; border-radius: 18px; }"));
  auto* l = new QHBoxLayout(card);
  l->setContentsMargins(18, 14, 14, 14);
  l->setSpacing(14);
  l->addWidget(theme::iconLabel(icons::kVerified, 36, theme::kTertiary, card));
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(makeLabel(QStringLiteral("Warranty story only"), 17, 800, false, card));
  auto* line =
      makeLabel(QStringLiteral("Go straight to Concern, Cause, Correction. No write-up needed."),
                13, 400, true, card);
  line->setWordWrap(true);
  col->addWidget(line);
  l->addLayout(col, 1);
  l->addWidget(theme::iconLabel(icons::kChevronRight, 24, theme::kMuted, card));
  // Tapping starts a new warranty-only job.
  connect(card, &TapCard::tapped, this, [this] { _newWarranty(); });
  return card;
}
