/*
 * Builds the inspection page of one job: tire and brake readings around a car drawing, alignment
 * findings and rack readings, a graded checklist whose sections build their rows when opened,
 * recommendations, and a customer report with PDF and invoice buttons. Every edit goes through
 * set, which finds the job again by id, applies the change, runs every refresher and saves the
 * shared data. Each builder appends lambdas to refreshers_ that restyle its widgets from the
 * current Ticket, so widgets show the job's values rather than keeping their own. Brake pad
 * readings flow into the pad checklist items through padToChecklist, and grade changes keep
 * recommendations in step through syncRec.
 */
#include "app/workspace/inspect_tab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/documents/pdfs.h"
#include "app/records/checklist.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/story/tellit.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/media_strip.h"
#include "app/workspace/recs.h"
#include "app/workspace/tab_widgets.h"
#include "app/workspace/tell_it_card.h"

namespace {

constexpr char32_t kDoneAllIcon = 0xe877;
constexpr char32_t kTaskIcon = 0xe86d;  // assignment turned in
constexpr char32_t kReceiptIcon = 0xe8b0;
constexpr char32_t kExpandMore = 0xe5cf;
constexpr char32_t kExpandLess = 0xe5ce;

const QStringList kPositions = {"LF", "RF", "LR", "RR", "SP"};

// Each reading gets a Before and an After field, stored in the job's align map under the reading's
// name plus " b" or " a".
const QStringList kRackReadings = {"Front camber L", "Front camber R",  "Front caster L",
                                   "Front caster R", "Front toe total", "Rear camber L",
                                   "Rear camber R",  "Rear toe total",  "Thrust angle"};

// `label` is shown on the dropdown, `key` names the entry in the job's align map, and `choices`
// are the entries in order; a picked index maps back into this list.
struct AlignChoice {
  const char* label;
  const char* key;
  QStringList choices;
};
// Built once, on first call.
const QList<AlignChoice>& alignChoices() {
  static const QList<AlignChoice> list = {
      {"Pull", "pull", {"None", "Pulls left", "Pulls right", "Wanders"}},
      {"Steering wheel", "wheel", {"Centered", "Off to the left", "Off to the right"}},
      {"Tire wear",
       "wear",
       {"Even", "Inner edge", "Outer edge", "Both edges", "Center", "Feathered", "Cupping"}},
  };
  return list;
}

// `grade` is the value stored in a Mark, `label` is the button text, and `colour` is the border
// and, when selected, the fill.
struct GradeButton {
  const char* grade;
  const char* label;
  QColor colour;
};
const QList<GradeButton>& gradeButtons() {
  static const QList<GradeButton> list = {{"g", "OK", tabs::kGood},
                                          {"y", "Soon", tabs::kSoon},
                                          {"r", "Now", tabs::kNow},
                                          {"na", "N/A", tabs::kNotApplicable}};
  return list;
}

// Sums the items over all sections; this is the "of N" in the checklist header.
int catalogueSize() {
  int n = 0;
  for (const MpiSection& s : MpiSection::all()) n += int(s.items.size());
  return n;
}

// Maps a stored reading to its dropdown index, or to nullopt when there is no reading or it lies
// outside the list. For example, 7 in range(0, 20) is index 7, while 25 gives nullopt and the
// dropdown shows no choice.
std::optional<int> indexIn(const QList<int>& values, std::optional<qint64> v) {
  if (!v) return std::nullopt;
  const qsizetype i = values.indexOf(int(*v));
  return i < 0 ? std::nullopt : std::optional<int>(int(i));
}

// Inclusive at both ends: range(10, 80) holds 71 values.
QList<int> range(int from, int to) {
  QList<int> out;
  for (int v = from; v <= to; ++v) out << v;
  return out;
}

QStringList texts(const QList<int>& values, const std::function<QString(int)>& text) {
  QStringList out;
  for (int v : values) out << text(v);
  return out;
}

// Translucent black, used where nothing is graded.
const QColor kDefaultGround(0, 0, 0, 64);

// Ground and ink of a dropdown showing a graded value: the grade's colour, or the default.
std::pair<QColor, QColor> gradeInks(Grade g) {
  if (g == Grade::none) return {kDefaultGround, Qt::white};
  const QColor c = tabs::gradeColour(g);
  // textOn picks an ink readable on the grade colour.
  return {c, tabs::textOn(c)};
}

// The top view of a car between the tire boxes.
class CarPainter : public QWidget {
 public:
  explicit CarPainter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("carDrawing"));
    setFixedSize(90, 420);
  }

 protected:
  // All geometry scales with the widget. The body is inset 6 pixels at the sides and 24 at the top
  // to leave room for the label. The two dark panels sit at fixed fractions of the body's height,
  // so the drawing still fits when narrowed.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(6, 24, -6, -8);
    QPainterPath path;
    path.addRoundedRect(body, body.width() * 0.35, body.width() * 0.35);
    p.fillPath(path, theme::kContainerHighest);
    p.setPen(QPen(theme::kOutline, 2));
    p.drawPath(path);
    const qreal inset = body.width() * 0.14;
    p.setBrush(QColor(0x3B, 0x2A, 0x60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(body.left() + inset, body.top() + body.height() * 0.18,
                             body.width() - 2 * inset, body.height() * 0.12),
                      6, 6);
    p.drawRoundedRect(QRectF(body.left() + inset, body.top() + body.height() * 0.78,
                             body.width() - 2 * inset, body.height() * 0.08),
                      6, 6);
    p.setPen(theme::kMuted);
    // At the narrow 56-pixel width the label font drops from 11 to 9.
    p.setFont(theme::font(width() < 70 ? 9 : 11, 800));
    p.drawText(QRectF(0, 2, width(), 20), Qt::AlignCenter, QStringLiteral("FRONT"));
  }
};

// Four tire boxes around the car; the car narrows below 420 pixels of width.
class TireRow : public QWidget {
 public:
  // The left column is lf over lr, the right column rf over rr, with the car between them. The
  // columns stretch equally, and each ends in a stretch so the boxes stay at the top.
  TireRow(QWidget* lf, QWidget* lr, QWidget* rf, QWidget* rr, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tireRow"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    auto column = [this](QWidget* a, QWidget* b) {
      auto* c = new QVBoxLayout;
      c->setSpacing(18);
      c->addWidget(a);
      c->addWidget(b);
      c->addStretch(1);
      return c;
    };
    car_ = new CarPainter(this);
    l->addLayout(column(lf, lr), 1);
    l->addWidget(car_, 0, Qt::AlignTop);
    l->addLayout(column(rf, rr), 1);
  }
  QWidget* car() const { return car_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // Only the width changes; this overrides the fixed width from CarPainter while its height of
    // 420 stays.
    car_->setFixedWidth(e->size().width() >= 420 ? 90 : 56);
  }

 private:
  QWidget* car_;
};

// Finds the job again by id when the PDF is requested, so the document reflects edits made after
// the buttons were built; a job that is gone gives a default BuildResult. The id is taken by value
// so the coroutine keeps its own copy while suspended.
QCoro::Task<pdf::BuildResult> inspectionBytes(QString ticketId) {
  const Ticket* t = TellItCard::byId(ticketId)();
  if (!t) co_return pdf::BuildResult();
  auto building = inspectionPdf(*t, AppData::i().shop);
  co_return co_await std::move(building);
}

}  // namespace

// Pad grade from thickness: 6 mm and up is "g", 3 to 5 is "y", and below 3 is "r"; for example 4
// gives "y" and 2 gives "r".
QString InspectTab::padGrade(qint64 mm) {
  return mm >= 6 ? QStringLiteral("g") : mm >= 3 ? QStringLiteral("y") : QStringLiteral("r");
}

// For every axle that includes `position`, the axle's checklist item takes the thinnest pad
// reading among that axle's positions, graded with padGrade. Recommendations then follow through
// syncRec. For example, readings of 7 and 4 on one axle give 4 mm and "y".
void InspectTab::padToChecklist(Ticket& t, const QString& position) {
  for (const PadAxle& axle : padAxles()) {
    if (!axle.positions.contains(position)) continue;
    std::optional<qint64> smallest;
    for (const QString& p : axle.positions)
      if (const TireRead* r = t.tires.get(p); r && r->brake)
        smallest = smallest ? qMin(*smallest, *r->brake) : *r->brake;
    if (!smallest) continue;  // neither reading: the mark stays as it was
    Mark& m = t.mpi[axle.item];
    m.mm = smallest;
    m.grade = padGrade(*smallest);
    syncRec(t, axle.item, m.grade);
  }
}

// The builders run in page order, and each appends its refreshers; the final refresh fills every
// widget from the job.
InspectTab::InspectTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent)
    : JobView(parent), id_(ticketId), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("inspectTab"));
  QVBoxLayout* column = tabs::scrollColumn(this);
  Ticket* t = job();
  // With no job, only the empty scroll column remains: no builder runs, refreshers_ stays empty,
  // and refresh does nothing.
  if (!t) return;
  // The pad rows edit these marks; they are stored with the next save of any kind.
  for (const PadAxle& axle : padAxles())
    if (!t->mpi.contains(axle.item)) t->mpi.set(axle.item, Mark());
  // TellItCard and RecsSection get the byId lookup rather than a pointer, so they too find the job
  // afresh each time.
  tellIt_ = new TellItCard(TellItCard::byId(id_), onChanged_, this);
  column->addWidget(tellIt_);
  column->addWidget(tiresAndBrakes(*t));
  column->addWidget(alignment(*t));
  column->addWidget(checklist());
  recs_ = new RecsSection(
      TellItCard::byId(id_), [this](const std::function<void(Ticket&)>& fn) { set(fn); }, this);
  column->addWidget(recs_);
  refreshers_ << [this](const Ticket& j) { recs_->refresh(j); };
  column->addWidget(customerReport(*t));
  column->addStretch(1);
  refresh();
}

Ticket* InspectTab::job() const { return TellItCard::byId(id_)(); }

// The order is: apply the change, refresh the widgets from the new state, then save all data. A
// missing job makes the call a no-op, and nothing is saved.
void InspectTab::set(const std::function<void(Ticket&)>& change) {
  Ticket* t = job();
  if (!t) return;
  change(*t);
  refresh();
  AppData::i().save();
}

void InspectTab::refresh() {
  const Ticket* t = job();
  if (!t) return;
  // The size is read again on every pass, so refreshers appended while the loop runs are called as
  // well; a range-for over a growing QList could be left with invalid iterators.
  for (qsizetype i = 0; i < refreshers_.size(); ++i) refreshers_[i](*t);
}

// ---- Tires and brakes ----

QWidget* InspectTab::tireBox(const QString& pos) {
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("tire_") + pos);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(10, 8, 10, 10);
  l->setSpacing(6);
  auto* head = new QHBoxLayout;
  // The spare shows as SPARE; every other box shows its position code.
  auto* name =
      makeLabel(pos == QLatin1String("SP") ? QStringLiteral("SPARE") : pos, 24, 900, false, box);
  auto* tread = makeLabel(QString(), 24, 900, false, box);
  tread->setObjectName(QStringLiteral("treadText"));
  head->addWidget(name, 1);
  head->addWidget(tread);
  l->addLayout(head);

  // Tread runs from 0 to 20 in 32nds, pressure from 10 to 80 psi and pad from 0 to 14 mm; stored
  // values outside these ranges show as no choice.
  const QList<int> treads = range(0, 20), psis = range(10, 80), pads = range(0, 14);
  auto* treadDrop = new tabs::Drop(
      QStringLiteral("Tread"),
      texts(treads, [](int v) { return QString::number(v) + QStringLiteral("/32\""); }), box);
  treadDrop->setObjectName(QStringLiteral("tread"));
  auto* psiDrop = new tabs::Drop(
      QStringLiteral("PSI"), texts(psis, [](int v) { return QString::number(v) + " psi"; }), box);
  psiDrop->setObjectName(QStringLiteral("psi"));
  l->addWidget(treadDrop);
  l->addWidget(psiDrop);
  // The spare has no brake, so padDrop stays null and every later use checks it.
  tabs::Drop* padDrop = nullptr;
  if (pos != QLatin1String("SP")) {
    padDrop = new tabs::Drop(
        QStringLiteral("Brake pad"),
        texts(pads, [](int v) { return QString::number(v) + QStringLiteral(" mm pad"); }), box);
    padDrop->setObjectName(QStringLiteral("pad"));
    l->addWidget(padDrop);
  }
  // Five boxes hold the same dropdowns: each is named with its tire.
  const QString tire = pos == QLatin1String("SP") ? QStringLiteral("Spare") : pos;
  for (tabs::Drop* d : {treadDrop, psiDrop, padDrop})
    if (d) d->setAccessibleName(tire + QLatin1Char(' ') + d->label());
  // A negative index, from a cleared dropdown, stores no reading; otherwise the value at that
  // index is stored, so index 5 of psis is 15 psi.
  auto reading = [](int index, const QList<int>& values) {
    return index < 0 ? std::nullopt : std::optional<qint64>(values[index]);
  };
  connect(treadDrop, &tabs::Drop::picked, this, [this, pos, treads, reading](int i) {
    set([&](Ticket& t) { t.tires[pos].tread = reading(i, treads); });
  });
  connect(psiDrop, &tabs::Drop::picked, this, [this, pos, psis, reading](int i) {
    set([&](Ticket& t) { t.tires[pos].psi = reading(i, psis); });
  });
  if (padDrop)
    connect(padDrop, &tabs::Drop::picked, this, [this, pos, pads, reading](int i) {
      set([&](Ticket& t) {
        t.tires[pos].brake = reading(i, pads);
        // Runs inside the same set call, so the tire reading and the checklist mark it updates are
        // saved together.
        padToChecklist(t, pos);
      });
    });

  // Captures by value, including widget pointers to children of this tab, which also holds the
  // refresher.
  refreshers_ << [=](const Ticket& t) {
    const TireRead r = t.tires.value(pos);
    // The tread grade colours the whole box; pressure and pad grades colour only their own
    // dropdowns.
    const Grade tg = depthGrade(r.tread);
    const QColor ground = tabs::gradeColour(tg);
    const QColor ink = tabs::textOn(ground);
    // The selector matches only the box's own object name, so the style does not spill onto the
    // child widgets.
    tabs::restyle(box, QStringLiteral("#tire_%1 { background: %2; border: 1px solid #08070B; "
                                      "border-radius: 16px; }")
                           .arg(pos, theme::css(ground)));
    for (QLabel* l : {name, tread})
      tabs::restyle(l, QStringLiteral("color: %1;").arg(theme::css(ink)));
    tread->setText(r.tread ? QString::number(*r.tread) + QStringLiteral("/32") : QString());
    // The grade the colours show, in words.
    const QString tire = pos == QLatin1String("SP") ? QStringLiteral("Spare") : pos;
    const auto wearWord = [](Grade g) {
      return g == Grade::good   ? QStringLiteral(", good")
             : g == Grade::soon ? QStringLiteral(", replace soon")
             : g == Grade::now  ? QStringLiteral(", replace now")
                                : QString();
    };
    treadDrop->setAccessibleName(tire + QStringLiteral(" Tread") + wearWord(tg));
    // Positions ending in F (LF, RF) use the front spec; all others, including SP, use the rear
    // spec.
    const Grade pressure = psiGrade(r.psi, pos.endsWith(QLatin1Char('F')) ? t.specFront : t.specRear);
    psiDrop->setAccessibleName(tire + QStringLiteral(" PSI") +
                               (pressure == Grade::good   ? QStringLiteral(", at spec")
                                : pressure == Grade::soon ? QStringLiteral(", a little off spec")
                                : pressure == Grade::now  ? QStringLiteral(", far off spec")
                                                          : QString()));
    if (padDrop)
      padDrop->setAccessibleName(tire + QStringLiteral(" Brake pad") +
                                 wearWord(depthGrade(r.brake)));
    // The tread dropdown keeps the default ground because the box behind it already shows the
    // tread grade; only the ink follows that grade.
    treadDrop->showChoice(indexIn(treads, r.tread).value_or(-1), kDefaultGround, ink);
    const qint64 spec = pos.endsWith(QLatin1Char('F')) ? t.specFront : t.specRear;
    const auto [pg, pi] = gradeInks(psiGrade(r.psi, spec));
    psiDrop->showChoice(indexIn(psis, r.psi).value_or(-1), pg, pi);
    if (padDrop) {
      const auto [bg, bi] = gradeInks(depthGrade(r.brake));
      padDrop->showChoice(indexIn(pads, r.brake).value_or(-1), bg, bi);
    }
  };
  return box;
}

QWidget* InspectTab::tiresAndBrakes(const Ticket&) {
  auto* section = new Section(QStringLiteral("Tires and brakes"), {}, nullptr, this);
  section->setObjectName(QStringLiteral("tiresSection"));
  auto* specs = new QWidget(section);
  auto* sl = new QHBoxLayout(specs);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(12);
  // Spec choices run from 20 to 80 psi.
  const QList<int> values = range(20, 80);
  for (bool front : {true, false}) {
    const QString word = front ? QStringLiteral("Front") : QStringLiteral("Rear");
    auto* drop = new tabs::Drop(
        word + QStringLiteral(" spec"),
        texts(values,
              [word](int v) { return word + QLatin1Char(' ') + QString::number(v) + " psi"; }),
        specs);
    drop->setObjectName(front ? QStringLiteral("specFront") : QStringLiteral("specRear"));
    sl->addWidget(drop, 1);
    connect(drop, &tabs::Drop::picked, this, [this, front, values](int i) {
      set([&](Ticket& t) { (front ? t.specFront : t.specRear) = i < 0 ? 35 : values[i]; });
    });
    refreshers_ << [drop, front, values](const Ticket& t) {
      // A spec outside 20 to 80 shows as no choice.
      drop->showChoice(indexIn(values, front ? t.specFront : t.specRear).value_or(-1));
    };
  }
  section->addWidget(specs);
  auto* note =
      makeLabel(QStringLiteral("Spec is on the driver door jamb sticker."), 12, 400, true, section);
  section->content()->addSpacing(6);
  section->addWidget(note);
  section->content()->addSpacing(12);
  section->addWidget(
      new TireRow(tireBox("LF"), tireBox("LR"), tireBox("RF"), tireBox("RR"), section));
  auto* spare = tireBox("SP");
  spare->setFixedWidth(240);
  section->content()->addSpacing(12);
  section->content()->addWidget(spare, 0, Qt::AlignHCenter);
  auto* legend = makeLabel(
      QStringLiteral("Tread: green 6/32\" and up, yellow 3-5/32\", red 2/32\" and under. Pressure: "
                     "green within 3 psi of spec, yellow within 6. Pads: green 6 mm and up, yellow "
                     "3-5 mm, red 2 mm and under."),
      12, 400, true, section);
  legend->setObjectName(QStringLiteral("legend"));
  legend->setWordWrap(true);
  section->content()->addSpacing(10);
  section->addWidget(legend);
  return section;
}

// ---- Alignment ----

QWidget* InspectTab::alignment(const Ticket& t) {
  auto* section = new Section(QStringLiteral("Alignment"), {}, nullptr, this);
  section->setObjectName(QStringLiteral("alignmentSection"));
  auto* drops = new QWidget(section);
  auto* dl = new QHBoxLayout(drops);
  dl->setContentsMargins(0, 0, 0, 10);
  dl->setSpacing(10);
  for (const AlignChoice& c : alignChoices()) {
    auto* drop = new tabs::Drop(QLatin1String(c.label), c.choices, drops, 360, tabs::Drop::Finding);
    const QString key = QLatin1String(c.key);
    drop->setObjectName(QStringLiteral("align_") + key);
    dl->addWidget(drop, 1);
    const QStringList choices = c.choices;
    connect(drop, &tabs::Drop::picked, this, [this, key, choices](int i) {
      set([&](Ticket& j) {
        // A cleared dropdown removes the key; otherwise the chosen text itself is stored, such as
        // "Pulls left".
        if (i < 0)
          j.align.remove(key);
        else
          j.align.set(key, choices[i]);
      });
    });
    refreshers_ << [drop, key, choices](const Ticket& j) {
      // indexOf gives -1 for a missing or unknown value, which shows no choice.
      drop->showChoice(int(choices.indexOf(j.align.value(key))));
    };
  }
  section->addWidget(drops);

  auto* toggle = makeButton(QStringLiteral("Rack readings (before / after)"),
                            QStringLiteral("text"), kExpandMore, section);
  toggle->setObjectName(QStringLiteral("rackToggle"));
  section->content()->addWidget(toggle, 0, Qt::AlignLeft);
  auto* rack = new QWidget(section);
  rack->setObjectName(QStringLiteral("rackReadings"));
  auto* rl = new QVBoxLayout(rack);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  for (const QString& reading : kRackReadings) {
    auto* row = new QWidget(rack);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    auto* name = makeLabel(reading, 13, 600, false, row);
    name->setFixedWidth(130);
    l->addWidget(name, 0, Qt::AlignVCenter);
    // The suffixes keep both readings as separate keys in the same align map as the three
    // findings; for example "Thrust angle b".
    for (const auto& [label, suffix] : {std::pair{QStringLiteral("Before"), QStringLiteral(" b")},
                                        std::pair{QStringLiteral("After"), QStringLiteral(" a")}}) {
      const QString key = reading + suffix;
      auto* f = new Field(
          label, t.align.value(key),
          [this, key](const QString& s) { set([&](Ticket& j) { j.align.set(key, s); }); }, 1, row);
      f->setObjectName(QStringLiteral("rack") + label);
      f->input()->setAccessibleName(reading + QStringLiteral(", ") + label.toLower());
      l->addWidget(f, 1);
    }
    rl->addWidget(row);
  }
  nameChoiceBox(rack, QStringLiteral("Rack readings"));
  // Hidden at first; on each toggle press, the expanded property and the arrow icon follow the
  // rack's visibility.
  rack->hide();
  toggle->setProperty("expanded", false);
  section->addWidget(rack);
  connect(toggle, &QPushButton::clicked, this, [toggle, rack] {
    rack->setVisible(!rack->isVisible());
    toggle->setProperty("expanded", rack->isVisible());
    toggle->setIcon(
        theme::icon(rack->isVisible() ? kExpandLess : kExpandMore, theme::kSecondary, 18));
  });

  auto* recommend = makeButton(QStringLiteral("Recommend 4 wheel alignment"),
                               QStringLiteral("tonal"), kTaskIcon, section);
  recommend->setObjectName(QStringLiteral("recommendAlignment"));
  connect(recommend, &QPushButton::clicked, this, &InspectTab::recommendAlignment);
  section->content()->addSpacing(8);
  section->addWidget(recommend);
  return section;
}

// Adds one recommendation for a 4 wheel alignment unless one with that job name already exists.
// Its note lists the findings that differ from the first choice of each list. For example, a pull
// of "Pulls left" and a wear of "Inner edge" give "Pulls left, Inner edge".
void InspectTab::recommendAlignment() {
  Ticket* t = job();
  if (!t) return;
  // Held by QPointer because onChanged_ can delete this tab; the app is checked again before the
  // message.
  QPointer<VelmoraApp> app = VelmoraApp::of(this);
  bool added = false;
  bool exists = false;
  for (const Rec& r : t->recs) exists = exists || r.job == QLatin1String("4 wheel alignment");
  if (!exists) {
    QStringList found;
    // Only the three finding keys are read; rack readings stored in the same map are skipped.
    for (const char* key : {"pull", "wheel", "wear"}) {
      const QString v = t->align.value(QLatin1String(key));
      // None, Centered and Even mean nothing was found, so they stay out of the note.
      if (!v.isEmpty() && v != QLatin1String("None") && v != QLatin1String("Centered") &&
          v != QLatin1String("Even"))
        found << v;
    }
    Rec r(QStringLiteral("Tires and alignment"), QStringLiteral("4 wheel alignment"),
          QStringLiteral("soon"));
    r.note = found.join(QStringLiteral(", "));
    t->recs.append(r);
    // Saved here without set, so this tab's refreshers do not run; onChanged_ takes over below.
    AppData::i().save();
    added = true;
  }
  // The page's refresh replaces this tab: nothing here is touched after it.
  auto changed = onChanged_;
  // `changed` is a local copy because calling it can destroy this tab, and the member with it.
  if (added && changed) changed();
  // The message appears even when an alignment was already recommended and nothing was added.
  if (app) showMessage(app, QStringLiteral("Added to recommended jobs."));
}

// ---- Checklist ----

QWidget* InspectTab::checklist() {
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("checklist"));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  auto* head = new QHBoxLayout;
  auto* title = makeLabel(QString(), 16, 800, false, box);
  title->setObjectName(QStringLiteral("checklistHeader"));
  head->addWidget(title, 1);
  auto* allOk = makeButton(QStringLiteral("All OK"), QStringLiteral("outlined"), 0, box);
  allOk->setObjectName(QStringLiteral("allOk"));
  allOk->setIcon(theme::icon(kDoneAllIcon, tabs::kGood, 18));
  connect(allOk, &QPushButton::clicked, this, &InspectTab::markAllOk);
  head->addWidget(allOk);
  l->addLayout(head);
  // The total is fixed at build time from the catalogue.
  const int total = catalogueSize();
  refreshers_ << [title, total](const Ticket& t) {
    int checked = 0;
    // Counts every mark that has a grade, whichever section it belongs to.
    for (const auto& [item, mark] : t.mpi)
      if (!mark.grade.isEmpty()) ++checked;
    title->setText(QStringLiteral("Checklist  ·  %1 of %2 checked").arg(checked).arg(total));
    announceFigure(title, QStringLiteral("checklist:") + t.id,
                   QStringLiteral("Checklist, %1 of %2 checked").arg(checked).arg(total));
  };
  // Only the section headers are built here; toggleSection builds the item rows.
  for (int i = 0; i < MpiSection::all().size(); ++i) l->addWidget(checklistSection(i));
  return box;
}

QWidget* InspectTab::checklistSection(int index) {
  const MpiSection& s = MpiSection::all()[index];
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("mpiSection"));
  card->setProperty("title", s.title);
  card->setProperty("card", true);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* head = new TapCard(card);
  head->setObjectName(QStringLiteral("sectionHead"));
  head->setProperty("expanded", false);
  head->setFocusPolicy(Qt::StrongFocus);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(16, 12, 12, 12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(s.title, 15, 700, false, head));
  auto* summary = makeLabel(QString(), 12, 400, true, head);
  summary->setObjectName(QStringLiteral("sectionSummary"));
  texts->addWidget(summary);
  hl->addLayout(texts, 1);
  auto* arrow = theme::iconLabel(kExpandMore, 24, theme::kMuted, head);
  arrow->setObjectName(QStringLiteral("arrow"));
  hl->addWidget(arrow);
  l->addWidget(head);
  const QString title = s.title;
  // The title is how toggleSection finds this card again, through the card's "title" property.
  connect(head, &TapCard::tapped, this, [this, title] { toggleSection(title); });
  // Looks the section up by index each time and counts g, y and r marks; "na" and ungraded items
  // count only in the item total. For example, 10 items with 6 g and 1 y give "6 OK · 1 soon · 0
  // now · 10 items".
  refreshers_ << [summary, index](const Ticket& t) {
    const MpiSection& sec = MpiSection::all()[index];
    int g = 0, y = 0, r = 0;
    for (const QString& item : sec.items) {
      const QString grade = t.mpi.value(item).grade;
      g += grade == QLatin1String("g");
      y += grade == QLatin1String("y");
      r += grade == QLatin1String("r");
    }
    summary->setText(QStringLiteral("%1 OK  ·  %2 soon  ·  %3 now  ·  %4 items")
                         .arg(g)
                         .arg(y)
                         .arg(r)
                         .arg(sec.items.size()));
  };
  return card;
}

// Finds the card by its title property, builds the body on first open, or flips its visibility on
// later presses; the arrow and the head's expanded property then follow the body.
void InspectTab::toggleSection(const QString& title) {
  QFrame* card = nullptr;
  for (QFrame* f : findChildren<QFrame*>(QStringLiteral("mpiSection")))
    if (f->property("title").toString() == title) card = f;
  if (!card) return;
  auto* body = card->findChild<QWidget*>(QStringLiteral("sectionBody"));
  auto* arrow = card->findChild<QLabel*>(QStringLiteral("arrow"));
  if (!body) {
    // Rows are made when a section is first opened: most sections are never opened.
    body = new QWidget(card);
    body->setObjectName(QStringLiteral("sectionBody"));
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(16, 0, 12, 12);
    bl->setSpacing(4);
    for (const MpiSection& s : MpiSection::all())
      if (s.title == title)
        for (const QString& item : s.items) bl->addWidget(itemRow(item, body));
    card->layout()->addWidget(body);
    // The new rows have just appended their refreshers, so refresh fills them with the job's
    // grades before the body is shown.
    refresh();
    body->show();
  } else {
    body->setVisible(!body->isVisible());
  }
  arrow->setText(theme::glyph(body->isVisible() ? kExpandLess : kExpandMore));
  if (auto* head = card->findChild<TapCard*>(QStringLiteral("sectionHead")))
    head->setProperty("expanded", body->isVisible());
}

QWidget* InspectTab::itemRow(const QString& item, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("item_") + item);
  auto* l = new QVBoxLayout(row);
  l->setContentsMargins(0, 6, 0, 6);
  l->setSpacing(6);
  auto* line = new QHBoxLayout;
  auto* name = makeLabel(item, 14, 500, false, row);
  name->setWordWrap(true);
  line->addWidget(name, 1);
  // The grades are one choice, read as the item's.
  auto* grades = new QWidget(row);
  grades->setObjectName(QStringLiteral("grades"));
  nameChoiceBox(grades, item);
  auto* gl = new QHBoxLayout(grades);
  gl->setContentsMargins(0, 0, 0, 0);
  QList<QPushButton*> buttons;
  for (const GradeButton& g : gradeButtons()) {
    auto* b = new QPushButton(QLatin1String(g.label), grades);
    b->setObjectName(QStringLiteral("grade_") + QLatin1String(g.grade));
    b->setAccessibleName(item + QStringLiteral(": ") + QLatin1String(g.label));
    b->setFixedSize(44, 44);
    b->setProperty("focusRadius", 22);  // round
    b->setProperty("choiceGroup", QStringLiteral("grade"));
    b->setCursor(Qt::PointingHandCursor);
    const QString grade = QLatin1String(g.grade);
    connect(b, &QPushButton::clicked, this, [this, item, grade] {
      set([&](Ticket& t) {
        Mark& m = t.mpi[item];
        // Pressing the grade already selected clears it; for example, OK on an item already "g"
        // leaves it ungraded. syncRec is called either way.
        m.grade = m.grade == grade ? QString() : grade;
        syncRec(t, item, m.grade);
      });
    });
    gl->addWidget(b);
    buttons << b;
  }
  line->addWidget(grades);
  l->addLayout(line);
  // Pad items also get a thickness row below the grades.
  for (const PadAxle& axle : padAxles())
    if (axle.item == item) l->addWidget(padRow(item, row));

  // `note` starts null and lives in the mutable lambda, so the field is made once, the first time
  // the item is graded y or r. After that it is only shown or hidden.
  Field* note = nullptr;
  QPointer<QWidget> rowRef = row;
  refreshers_ << [this, rowRef, buttons, item, note](const Ticket& t) mutable {
    // QPointer makes the refresher a no-op once the row is deleted.
    if (!rowRef) return;
    const Mark* m = t.mpi.get(item);
    const QString grade = m ? m->grade : QString();
    for (int i = 0; i < buttons.size(); ++i) {
      // `buttons` was filled in gradeButtons order, so index i matches.
      const GradeButton& g = gradeButtons()[i];
      const bool on = grade == QLatin1String(g.grade);
      buttons[i]->setProperty("selected", on);
      tabs::restyle(
          buttons[i],
          QStringLiteral("QPushButton { border-radius: 22px; border: 2px solid %1; padding: 0px; "
                         "font-size: 11px; font-weight: 800; background: %2; color: %3; }")
              .arg(theme::css(g.colour), on ? theme::css(g.colour) : QStringLiteral("transparent"),
                   on ? QStringLiteral("#000000") : theme::css(g.colour)));
    }
    const bool needsNote = grade == QLatin1String("y") || grade == QLatin1String("r");
    if (needsNote && !note) {
      FieldOptions o;
      o.key = QStringLiteral("note") + item;
      note = new Field(
          QStringLiteral("Note for the customer"), m ? m->note : QString(),
          [this, item](const QString& s) { set([&](Ticket& j) { j.mpi[item].note = s; }); }, o,
          rowRef);
      note->setObjectName(QStringLiteral("note"));
      note->input()->setAccessibleName(item + QStringLiteral(": Note for the customer"));
      rowRef->layout()->addWidget(note);
    }
    // Hidden rather than deleted when the grade goes back to g, na or none, so its text remains in
    // the field.
    if (note) note->setVisible(needsNote);
  };
  return row;
}

QWidget* InspectTab::padRow(const QString& item, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("padRow"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  l->addWidget(makeLabel(QStringLiteral("Pad thickness"), 13, 600, true, row));
  const QList<int> values = range(0, 14);
  auto* drop = new tabs::Drop(QStringLiteral("mm"),
                              texts(values,
                                    [](int v) {
                                      const Grade g = depthGrade(v);
                                      const QString word = g == Grade::good ? QStringLiteral("good")
                                                           : g == Grade::soon
                                                               ? QStringLiteral("soon")
                                                               : QStringLiteral("now");
                                      return QString::number(v) + QStringLiteral(" mm  ") + word;
                                    }),
                              row);
  drop->setObjectName(QStringLiteral("padDrop"));
  drop->setAccessibleName(item + QStringLiteral(": Pad thickness"));
  l->addWidget(drop, 1);
  auto* use = makeButton(QString(), QStringLiteral("text"), 0, row);
  use->setObjectName(QStringLiteral("usePad"));
  l->addWidget(use);
  QStringList positions;
  for (const PadAxle& axle : padAxles())
    if (axle.item == item) positions = axle.positions;
  // Uses the same thinnest-reading rule as padToChecklist, over this item's axle positions.
  auto smallest = [positions](const Ticket& t) {
    std::optional<qint64> least;
    for (const QString& p : positions)
      if (const TireRead* r = t.tires.get(p); r && r->brake)
        least = least ? qMin(*least, *r->brake) : *r->brake;
    return least;
  };
  // Storing a thickness also sets the grade and updates recommendations, as padToChecklist does.
  auto store = [item](Ticket& t, std::optional<qint64> mm) {
    Mark& m = t.mpi[item];
    m.mm = mm;
    if (!mm) return;  // "not checked" clears the thickness only
    m.grade = padGrade(*mm);
    syncRec(t, item, m.grade);
  };
  connect(drop, &tabs::Drop::picked, this, [this, store, values](int i) {
    set([&](Ticket& t) { store(t, i < 0 ? std::nullopt : std::optional<qint64>(values[i])); });
  });
  connect(use, &QPushButton::clicked, this, [this, store, smallest] {
    set([&](Ticket& t) {
      // When no tire has a pad reading at the time of the press, nothing changes.
      if (const auto least = smallest(t)) store(t, least);
    });
  });
  QPointer<QWidget> rowRef = row;
  refreshers_ << [rowRef, drop, use, item, values, smallest](const Ticket& t) {
    if (!rowRef) return;
    const std::optional<qint64> mm = t.mpi.value(item).mm;
    const auto [bg, ink] = gradeInks(depthGrade(mm));
    drop->showChoice(indexIn(values, mm).value_or(-1), bg, ink);
    const auto least = smallest(t);
    // The Use button shows only while the item has no thickness and a tire pad reading exists; for
    // example, readings of 8 and 5 offer "Use 5 mm".
    use->setVisible(!mm && least.has_value());
    if (least) use->setText(QStringLiteral("Use %1 mm").arg(*least));
  };
  return row;
}

// Only ungraded items become "g"; items already y, r or na keep their grade.
void InspectTab::markAllOk() {
  set([](Ticket& t) {
    for (const MpiSection& s : MpiSection::all())
      for (const QString& item : s.items) {
        Mark& m = t.mpi[item];
        if (m.grade.isEmpty()) m.grade = QStringLiteral("g");
      }
  });
}

// ---- Customer report ----

QWidget* InspectTab::customerReport(const Ticket& t) {
  auto* section = new Section(QStringLiteral("Customer report"), {}, nullptr, this);
  section->setObjectName(QStringLiteral("reportSection"));
  FieldOptions o;
  o.lines = 4;
  o.minLines = 4;
  auto* notes = new Field(
      QStringLiteral("Technician notes"), t.inspectNote,
      [this](const QString& s) { set([&](Ticket& j) { j.inspectNote = s; }); }, o, section);
  notes->setObjectName(QStringLiteral("inspectNote"));
  section->addWidget(notes);
  const QString id = id_;
  // The strip gets a getter that finds the job afresh and returns its photo list, or null when the
  // job is gone, plus a saver for the whole data.
  section->addWidget(new MediaStrip(
      [id]() -> QStringList* {
        Ticket* j = TellItCard::byId(id)();
        return j ? &j->photos : nullptr;
      },
      [] { AppData::i().save(); }, QStringLiteral("Additional photos and videos"), section));

  auto* pdfBox = new QVBoxLayout;
  pdfBox->setContentsMargins(0, 0, 0, 10);
  section->content()->addLayout(pdfBox);
  // The text starts empty and is set by the refresher below.
  auto* convert = makeButton(QString(), QStringLiteral("filled"), kReceiptIcon, section);
  convert->setObjectName(QStringLiteral("convertToInvoice"));
  convert->setMinimumHeight(44);
  connect(convert, &QPushButton::clicked, this, &InspectTab::convertToInvoice);
  section->addWidget(convert);

  // The file name follows the job's title; the buttons are made anew when it changes.
  QPointer<PdfButtons> buttons;
  // `buttons` lives in the mutable lambda. When the computed name differs from the stored fileName
  // property, the old PdfButtons is scheduled for deletion and a new one is added, so a retitled
  // job gets buttons with the new name.
  refreshers_ << [pdfBox, section, buttons, id, convert](const Ticket& j) mutable {
    const QString name = QStringLiteral("Inspection-") + fileSafe(j.title()) + ".pdf";
    if (!buttons || buttons->property("fileName").toString() != name) {
      if (buttons) buttons->deleteLater();
      buttons = new PdfButtons(
          name, [id] { return inspectionBytes(id); }, AppData::i().can(QStringLiteral("advisor")),
          section);
      buttons->setObjectName(QStringLiteral("inspectionPdf"));
      buttons->setProperty("fileName", name);
      pdfBox->addWidget(buttons);
    }
    bool fromRecs = false;
    // A line whose id starts with rec_ means the invoice was already built from recommendations,
    // so the button offers to update it.
    for (const Line& line : j.lines)
      fromRecs = fromRecs || line.id.startsWith(QLatin1String("rec_"));
    convert->setText(fromRecs ? QStringLiteral("Update the invoice")
                              : QStringLiteral("Inspection done: convert to invoice"));
  };
  return section;
}

void InspectTab::convertToInvoice() {
  // A job without an invoice number takes the shop's next one first (in a cloud shop that may
  // wait for the cloud).
  [](QPointer<InspectTab> self) -> QCoro::Task<> {
    std::optional<qint64> number;
    if (const Ticket* t = self->job(); t && !t->invoiceNo) {
      const QList<ShopCounter> counters{ShopCounter::Invoice};
      number = (co_await AppData::i().takeNumbers(counters)).value(0);
      // The tab may have been closed while the number was awaited; in that case nothing more
      // happens.
      if (!self) co_return;
    }
    self->convertWith(number);
  }(this);
}

// Marks the inspection done, fills the invoice number only if the job has none, and builds invoice
// lines from recommendations, all in one set call so they are saved together.
void InspectTab::convertWith(std::optional<qint64> invoiceNo) {
  QPointer<VelmoraApp> app = VelmoraApp::of(this);
  set([invoiceNo](Ticket& t) {
    t.inspectDone = true;
    if (!t.invoiceNo) t.invoiceNo = invoiceNo;
    invoiceFromRecs(t, AppData::i().shop);
  });
  // The job is read again after set so the message shows the number actually stored.
  const Ticket* t = job();
  if (!t) return;
  const QString number = t->invoiceNo ? QString::number(*t->invoiceNo) : QString();
  // Copied because calling onChanged_ can delete this tab; `app` is a QPointer for the same
  // reason.
  auto changed = onChanged_;
  if (changed) changed();
  if (app)
    showMessage(app, QStringLiteral("Invoice ") + number +
                         QStringLiteral(" built from the approved and pending work. Declined work "
                                        "stays off."));
}
