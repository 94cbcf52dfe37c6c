/*
 * Builds the recommended-jobs part of a job. RecsSection shows a summary frame and one RecCard per
 * Rec in sorted order, and adds services through a JobPicker inside a sheet. Neither class keeps a
 * Rec. A card turns every edit into a rule passed to the shared SetRule, and the rule applies the
 * change to the Rec found by id in the live ticket. RecsSection::refresh is what redraws the cards
 * and summary from a Ticket; it reuses cards by rec id and only rebuilds what changed.
 * recFromCanned and cannedPrice turn a shop's canned job into a Rec and price it for the picker
 * rows.
 */
#include "app/workspace/recs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/checklist.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/accessibility.h"
#include "app/ui/keyboard.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/media_strip.h"
#include "app/workspace/sheet.h"
#include "app/workspace/tab_widgets.h"

namespace {

constexpr char32_t kCheckCircleIcon = 0xe86c;
constexpr char32_t kNoEntryIcon = 0xe644;

// Linear search by id. The pointer points into t.recs, so it is only good until that list changes.
Rec* findRec(Ticket& t, const QString& id) {
  for (Rec& r : t.recs)
    if (r.id == id) return &r;
  return nullptr;
}

// For example, "Brake Flush" becomes "Recommend brake flush".
QString recommend(const QString& job) { return QStringLiteral("Recommend ") + job.toLower(); }

// Hidden at once so the widget leaves the screen now, and deleted later so a card can be dropped
// while one of its own buttons' handlers is still running.
void discard(QWidget* w) {
  w->hide();
  w->deleteLater();
}

}  // namespace

// Always shows a decimal point. If numberText gives "2", the result is "2.0"; "1.5" stays as is;
// an empty result becomes "0.0".
QString hoursText(double hours) {
  QString s = numberText(hours);
  if (s.isEmpty()) s = QStringLiteral("0");
  if (!s.contains(QLatin1Char('.'))) s += QStringLiteral(".0");
  return s;
}

// ---- RecCard ----

RecCard::RecCard(const QString& recId, JobRef job, SetRule set, QWidget* parent)
    : QFrame(parent), recId_(recId), ticket_(std::move(job)), set_(std::move(set)) {
  setObjectName(QStringLiteral("recCard"));
  setProperty("recId", recId);
  setStyleSheet(
      QStringLiteral("#recCard { background: #1E1A28; border: 1px solid #2C2638; "
                     "border-radius: 14px; }"));
  Ticket* t = ticket_();
  const Rec* rec = t ? findRec(*t, recId) : nullptr;
  // A rec that cannot be found gives a default Rec, so the fields below start from its values
  // instead of failing.
  const Rec r = rec ? *rec : Rec();

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  bar_ = new QFrame(this);
  bar_->setFixedWidth(5);
  outer->addWidget(bar_);
  auto* body = new QWidget(this);
  outer->addWidget(body, 1);
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(14, 10, 12, 12);
  l->setSpacing(6);

  auto* head = new QHBoxLayout;
  head_ = makeLabel(QString(), 14, 700, false, body);
  head_->setObjectName(QStringLiteral("recHead"));
  head_->setWordWrap(true);
  head->addWidget(head_, 1);
  price_ = makeLabel(QString(), 16, 800, false, body);
  price_->setObjectName(QStringLiteral("recPrice"));
  head->addWidget(price_);
  auto* remove = new QToolButton(body);
  remove->setObjectName(QStringLiteral("removeRec"));
  remove->setToolTip(QStringLiteral("Remove"));
  remove->setIcon(theme::icon(icons::kClose, theme::kMuted, 20));
  // Announces before calling set_, because the edit may discard this card along with the button.
  connect(remove, &QToolButton::clicked, this, [this, remove] {
    // "Recommended job 2", the row the button was named with.
    const QString row = remove->accessibleName().section(QStringLiteral(": "), 0, 0);
    announce(this, (row.isEmpty() ? QStringLiteral("Recommended job") : row) +
                       QStringLiteral(" removed"));
    const QString id = recId_;
    // Erases only the first rec with this id, then stops.
    set_([id](Ticket& t) {
      for (qsizetype i = 0; i < t.recs.size(); ++i)
        if (t.recs[i].id == id) {
          t.recs.removeAt(i);
          return;
        }
    });
  });
  head->addWidget(remove);
  l->addLayout(head);

  l->addWidget(makeLabel(QStringLiteral("Recommended job"), 12, 600, true, body));
  job_ = new ComboBox(body);
  job_->setObjectName(QStringLiteral("recJob"));
  job_->setAccessibleName(QStringLiteral("Recommended job"));
  job_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  job_->setMinimumContentsLength(16);
  job_->view()->setTextElideMode(Qt::ElideRight);
  job_->setMinimumHeight(38);
  // Sizes the popup to about 420 px of rows, at least 4. With a font height of 16, 420/26 gives 16
  // rows. The inner qMax keeps the divisor from reaching zero.
  job_->setMaxVisibleItems(qMax(4, 420 / qMax(1, job_->fontMetrics().height() + 10)));
  connect(job_, &QComboBox::activated, this, [this](int index) {
    const QString name = job_->itemText(index);
    change([name](Rec& rec) {
      rec.job = name;
      // Rewrites the correction only while it is empty or still the generated "Recommend …" text,
      // so a correction the user typed survives a change of job.
      if (rec.correction.isEmpty() || rec.correction.startsWith(QLatin1String("Recommend ")))
        rec.correction = recommend(name);
    });
  });
  l->addWidget(job_);

  auto* money = new QHBoxLayout;
  money->setSpacing(12);
  NumFieldOptions ho;
  // Each key joins a short prefix with the rec id, so fields of different cards never share a key.
  ho.key = QStringLiteral("h") + recId;
  auto* hours = new NumField(
      QStringLiteral("Labor hours"), r.hours,
      [this](double v) { change([v](Rec& x) { x.hours = v; }); }, ho, body);
  hours->setObjectName(QStringLiteral("recHours"));
  NumFieldOptions po;
  po.prefix = QStringLiteral("$");
  po.key = QStringLiteral("pp") + recId;
  auto* parts = new NumField(
      QStringLiteral("Parts price"), r.partsPrice,
      [this](double v) {
        change([v](Rec& x) {
          x.partsPrice = v;
          // Entering a parts price clears "no parts", since the two contradict each other.
          if (v > 0) x.noParts = false;
        });
      },
      po, body);
  parts->setObjectName(QStringLiteral("recPartsPrice"));
  money->addWidget(hours, 1);
  money->addWidget(parts, 1);
  l->addLayout(money);

  labor_ = makeLabel(QString(), 12, 400, true, body);
  labor_->setObjectName(QStringLiteral("recLabor"));
  labor_->setWordWrap(true);
  l->addWidget(labor_);

  noParts_ = new QPushButton(body);
  noParts_->setObjectName(QStringLiteral("noParts"));
  noParts_->setCursor(Qt::PointingHandCursor);
  connect(noParts_, &QPushButton::clicked, this,
          [this] { change([](Rec& x) { x.noParts = !x.noParts; }); });
  l->addWidget(noParts_, 0, Qt::AlignLeft);

  FieldOptions pn;
  pn.key = QStringLiteral("pn") + recId;
  auto* partNo = new Field(
      QStringLiteral("Part number (optional)"), r.partNo,
      [this](const QString& s) { change([s](Rec& x) { x.partNo = s; }); }, pn, body);
  partNo->setObjectName(QStringLiteral("recPartNo"));
  partNo_ = partNo;
  l->addWidget(partNo);

  // One table drives the three text fields. The pointer-to-member chooses which Rec string each
  // field edits.
  const struct {
    const char* label;
    const char* key;
    QString Rec::*field;
  } texts[] = {{"Concern", "c1", &Rec::concern},
               {"Cause", "c2", &Rec::cause},
               {"Correction", "c3", &Rec::correction}};
  for (const auto& f : texts) {
    FieldOptions o;
    o.lines = 2;
    o.key = QLatin1String(f.key) + recId;
    auto member = f.field;
    auto* field = new Field(
        QLatin1String(f.label), r.*member,
        [this, member](const QString& s) { change([&](Rec& x) { x.*member = s; }); }, o, body);
    field->setObjectName(QStringLiteral("rec") + QLatin1String(f.label));
    l->addWidget(field);
    // Kept so refresh can push a correction rewritten by a job change back into the field.
    if (member == &Rec::correction) correction_ = field;
  }
  // What the inspection report prints beside the job (a canned job's note comes with it).
  FieldOptions no;
  no.key = QStringLiteral("n") + recId;
  note_ = new Field(
      QStringLiteral("Note for the customer"), r.note,
      [this](const QString& s) { change([&](Rec& x) { x.note = s; }); }, no, body);
  note_->setObjectName(QStringLiteral("recNote"));
  l->addWidget(note_);

  const QString ticketId = t ? t->id : QString();
  // The strip gets a getter that looks up the job and rec again on each call. It gets nullptr once
  // the rec is gone.
  auto* strip = new MediaStrip(
      [job = ticket_, recId]() -> QStringList* {
        Ticket* j = job();
        Rec* x = j ? findRec(*j, recId) : nullptr;
        return x ? &x->media : nullptr;
      },
      [] { AppData::i().save(); }, QStringLiteral("Picture of the part (and video)"), body);
  l->addWidget(strip);

  // The customer's answer is one choice, named as one.
  auto* answer = new QWidget(body);
  nameChoiceBox(answer, QStringLiteral("Customer's answer"));
  auto* segments = new QHBoxLayout(answer);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  const QList<std::pair<QString, QString>> kinds = {
      {"open", "Not asked"}, {"approved", "Approved"}, {"declined", "Declined"}};
  for (qsizetype i = 0; i < kinds.size(); ++i) {
    const auto& [value, label] = kinds[i];
    auto* b = new QPushButton(label, answer);
    b->setObjectName(QStringLiteral("status_") + value);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    // Only the outer ends of the segmented control are rounded: the first button on the left and
    // the last on the right.
    const QString radius = i == 0 ? QStringLiteral(
                                        "border-top-left-radius: 12px; "
                                        "border-bottom-left-radius: 12px;")
                           : i == kinds.size() - 1 ? QStringLiteral(
                                                         "border-top-right-radius: 12px; "
                                                         "border-bottom-right-radius: 12px;")
                                                   : QString();
    tabs::restyle(b, QStringLiteral("QPushButton { border-radius: 0px; %1 background: "
                                    "transparent; border: 1px solid #5A5070; padding: 7px 10px; }"
                                    "QPushButton:checked { background: #3B2A60; color: #E9DDFF; }")
                         .arg(radius));
    connect(b, &QPushButton::clicked, this,
            [this, v = value] { change([v](Rec& x) { x.status = v; }); });
    segments->addWidget(b, 1);
    status_ << b;
  }
  choiceOfOne(status_);
  l->addWidget(answer);
}

// The rule captures fn by reference, so it is only valid while change is running.
void RecCard::change(const std::function<void(Rec&)>& fn) {
  const QString id = recId_;
  set_([&fn, id](Ticket& t) {
    if (Rec* r = findRec(t, id)) fn(*r);
  });
}

void RecCard::refresh(const Rec& r, double rate, double amount) {
  const QColor colour = tabs::priorityColour(r.priority);
  tabs::restyle(bar_, QStringLiteral("background: %1; border: none; border-top-left-radius: 14px; "
                                     "border-bottom-left-radius: 14px;")
                          .arg(theme::css(colour)));
  head_->setText(r.item.isEmpty() ? QStringLiteral("Added service") : r.item);
  tabs::restyle(head_, QStringLiteral("color: %1;").arg(theme::css(colour)));
  price_->setText(money(amount));

  // The current name leads the list when the catalogue lacks it.
  const QStringList& all = JobCat::allJobs();
  const bool listed = all.contains(r.job);
  // Rebuilds the list only when needed. The first time, listedFor_ is null. A listed job forces a
  // rebuild only if the previous job was not in the catalogue, which drops the extra first item.
  // An unlisted job forces one whenever the name changes. Example: "Custom" is not in the
  // catalogue, so the list is "Custom" plus the catalogue; picking a catalogue job then rebuilds
  // the list without "Custom".
  if (listedFor_.isNull() || (listed ? !all.contains(listedFor_) : listedFor_ != r.job)) {
    // Blocks signals so that clearing and refilling the list reaches no handlers.
    const QSignalBlocker block(job_);
    job_->clear();
    if (!listed) job_->addItem(r.job);
    job_->addItems(all);
    listedFor_ = r.job;
  }
  {
    const QSignalBlocker block(job_);
    // Matches exactly and case-sensitively. findText gives -1 when nothing matches, which leaves
    // the box with no selection.
    job_->setCurrentIndex(job_->findText(r.job, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }

  labor_->setVisible(r.hours > 0);
  if (r.hours > 0) {
    // Example: 1.5 hours at a rate of 120 shows "Labor: 1.5 hrs x " money(120) " = " money(180).
    // With no rate set, the text points to the shop settings instead.
    labor_->setText(
        rate > 0
            ? QStringLiteral("Labor: ") + hoursText(r.hours) + QStringLiteral(" hrs x ") +
                  money(rate) + QStringLiteral(" = ") + money(cents(r.hours * rate))
            : QStringLiteral("Labor: ") + hoursText(r.hours) +
                  QStringLiteral(" hrs. The manager sets the labor rate in Shop settings and the "
                                 "price fills in."));
  }
  // "No parts" is offered only while the rec has no part lines and no parts price.
  noParts_->setVisible(r.parts.isEmpty() && r.partsPrice <= 0);
  noParts_->setText(r.noParts ? QStringLiteral("No parts needed (tap to undo)")
                              : QStringLiteral("No parts"));
  noParts_->setIcon(theme::icon(r.noParts ? kCheckCircleIcon : kNoEntryIcon,
                                r.noParts ? QColor(Qt::black) : theme::kMuted, 18));
  noParts_->setProperty("selected", r.noParts);
  tabs::setChip(noParts_, r.noParts, tabs::kGood);
  partNo_->setVisible(!r.noParts);
  // Only these two fields are pushed from the record. The other fields keep their own text.
  tabs::syncText(correction_->input(), r.correction);
  tabs::syncText(note_->input(), r.note);
  for (QPushButton* b : status_)
    b->setChecked(b->objectName() == QStringLiteral("status_") + r.status);
}

// ---- RecsSection ----

RecsSection::RecsSection(JobRef job, SetRule set, QWidget* parent)
    : Section(QStringLiteral("Jobs and recommendations"), {}, nullptr, parent),
      job_(std::move(job)),
      set_(std::move(set)) {
  setObjectName(QStringLiteral("recsSection"));
  empty_ = makeLabel(
      QStringLiteral(
          "Mark an item yellow or red and its recommendation shows up here. Or add a service."),
      13, 400, true, this);
  empty_->setObjectName(QStringLiteral("recsEmpty"));
  empty_->setWordWrap(true);
  addWidget(empty_);
  summary_ = new QFrame(this);
  summary_->setObjectName(QStringLiteral("recSummary"));
  tabs::restyle(summary_, QStringLiteral("#recSummary { background: #121019; border: 1px solid "
                                         "#2C2638; border-radius: 12px; }"));
  summaryRows_ = new QVBoxLayout(summary_);
  summaryRows_->setContentsMargins(12, 10, 12, 10);
  summaryRows_->setSpacing(6);
  addWidget(summary_);
  auto* cards = new QWidget(this);
  cardList_ = new QVBoxLayout(cards);
  cardList_->setContentsMargins(0, 12, 0, 12);
  cardList_->setSpacing(12);
  addWidget(cards);
  auto* add =
      makeButton(QStringLiteral("Add a service"), QStringLiteral("outlined"), icons::kAdd, this);
  add->setObjectName(QStringLiteral("addService"));
  connect(add, &QPushButton::clicked, this, [this] { addService(); });
  addWidget(add);
}

RecCard* RecsSection::card(const QString& recId) const { return cards_.value(recId); }

QList<RecCard*> RecsSection::cards() const {
  QList<RecCard*> out;
  for (int i = 0; i < cardList_->count(); ++i)
    if (auto* c = qobject_cast<RecCard*>(cardList_->itemAt(i)->widget())) out << c;
  return out;
}

void RecsSection::refresh(const Ticket& t) {
  // Sorts a copy, leaving the ticket's list in its own order.
  QList<Rec> ordered = t.recs;
  sortRecs(ordered);
  const Shop& shop = AppData::i().shop;
  const double rate = jobRate(t, shop);
  empty_->setVisible(ordered.isEmpty());
  summary_->setVisible(!ordered.isEmpty());

  QStringList summary;
  for (const Rec& r : ordered)
    summary << r.priority + u'|' + r.job + u'|' + money(recValue(t, r, shop));
  const bool newSummary = summary != summaryShown_;
  if (newSummary) {
    summaryShown_ = summary;
    while (QLayoutItem* item = summaryRows_->takeAt(0)) {
      if (item->widget()) discard(item->widget());
      delete item;
    }
  }
  // Loops over an empty list when the summary is unchanged, so no rows are added.
  for (const Rec& r : newSummary ? ordered : QList<Rec>()) {
    auto* row = new QWidget(summary_);
    row->setObjectName(QStringLiteral("summaryRow"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    auto* dot = new QFrame(row);
    dot->setFixedSize(14, 14);
    tabs::restyle(dot, QStringLiteral("background: %1; border: none; border-radius: 3px;")
                           .arg(theme::css(tabs::priorityColour(r.priority))));
    l->addWidget(dot);
    auto* name = makeLabel(r.job, 13, 600, false, row);
    name->setObjectName(QStringLiteral("summaryName"));
    l->addWidget(name, 1);
    auto* price = makeLabel(money(recValue(t, r, shop)), 13, 700, false, row);
    price->setObjectName(QStringLiteral("summaryPrice"));
    l->addWidget(price);
    summaryRows_->addWidget(row);
  }

  QSet<QString> ids;
  for (const Rec& r : ordered) ids.insert(r.id);
  for (auto it = cards_.begin(); it != cards_.end();) {
    // Also drops entries whose card pointer has become null.
    if (!ids.contains(it.key()) || !it.value()) {
      if (it.value()) discard(it.value());
      it = cards_.erase(it);
    } else {
      ++it;
    }
  }
  // Cards keep their fields; only their places change with the order.
  while (cardList_->count() > 0) delete cardList_->takeAt(0);
  for (const Rec& r : ordered) {
    RecCard* c = cards_.value(r.id);
    if (!c) {
      c = new RecCard(r.id, job_, set_, cardList_->parentWidget());
      cards_.insert(r.id, c);
      // Added by another control (a grade, the alignment): a screen reader is told.
      if (shownOnce_) announce(this, QStringLiteral("Added to recommended jobs: ") + r.job);
    }
    cardList_->addWidget(c);
    c->raise();  // last among its parent's children too: a screen reader reads them in that order
    c->refresh(r, rate, recValue(t, r, shop));
    // The count right after adding gives the card's 1-based place, for example "Recommended job
    // 2".
    nameWithRow(c, QStringLiteral("Recommended job %1").arg(cardList_->count()));
  }
  shownOnce_ = true;
}

QCoro::Task<> RecsSection::addService() {
  QPointer<RecsSection> self = this;
  auto picking = pickJob(this);
  const std::optional<PickedJob> picked = co_await picking;
  // Nothing is added when the sheet was cancelled or the section was destroyed while it was open.
  if (!picked || !self) co_return;
  std::optional<Rec> made;
  if (!picked->cannedId.isEmpty()) {
    // Looked up again: the shop settings may have changed while the sheet was open.
    for (const CannedJob& c : AppData::i().shop.canned)
      if (c.id == picked->cannedId) made = recFromCanned(c);
    // A canned job deleted in the meantime adds nothing.
    if (!made) co_return;
  } else {
    // Built from the same constructor arguments recFromCanned uses, with the generated correction.
    made.emplace(QStringLiteral("Added"), picked->name, QStringLiteral("soon"));
    made->correction = recommend(picked->name);
  }
  const Rec rec = *made;
  self->set_([rec](Ticket& t) { t.recs.append(rec); });
  // The job added takes the focus on its first field.
  if (self)
    if (QWidget* card = self->cards_.value(rec.id)) focusFirstIn(card);
}

// A blank canned name becomes "Job", and a part line with no kind becomes "part". Hours and note
// are copied over.
Rec recFromCanned(const CannedJob& c) {
  const QString name = c.name.trimmed().isEmpty() ? QStringLiteral("Job") : c.name;
  Rec r(QStringLiteral("Added"), name, QStringLiteral("soon"));
  r.correction = recommend(name);
  r.note = c.note;
  r.hours = c.hours;
  for (const Line& l : c.parts)
    r.parts.append(Line(l.kind.isEmpty() ? QStringLiteral("part") : l.kind, QString(), l.desc,
                        l.partNo, l.qty, l.price, l.cost));
  return r;
}

// Not rounded. Example: 1.5 hours at a rate of 100 plus 2 parts at 20 gives 150 + 40 = 190.
double cannedPrice(const CannedJob& c, double rate) {
  double parts = 0;
  for (const Line& l : c.parts) parts += l.qty * l.price;
  return c.hours * rate + parts;
}

// ---- JobPicker ----

JobPicker::JobPicker(const QStringList& names, const QList<CannedJob>& canned, double rate,
                     QWidget* parent)
    : QWidget(parent), names_(names), canned_(canned) {
  setObjectName(QStringLiteral("jobPickerBody"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("jobSearch"));
  search_->setAccessibleName(QStringLiteral("Search jobs"));
  search_->setPlaceholderText(QStringLiteral("Brake flush, alignment, flywheel..."));
  search_->addAction(theme::icon(icons::kSearch, theme::kMuted, 20), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("Search"));  // names the icon's button
  search_->installEventFilter(this);
  l->addWidget(search_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("jobList"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setProperty("arrowKeyList", true);  // its rows are reached with the arrow keys
  scroll_->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget(scroll_);
  inner->setObjectName(QStringLiteral("jobRows"));
  inner->setAutoFillBackground(false);
  inner->setStyleSheet(QStringLiteral(
      "QPushButton#jobRow, QPushButton#cannedRow, QPushButton#addRow { text-align: left; "
      "padding: 6px 8px; border: none; border-radius: 8px; background: transparent; }"
      "QPushButton:hover, QPushButton:focus { background: #2A2338; }"));
  rowsLayout_ = new QVBoxLayout(inner);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  // The Add row comes first, so it leads the shown rows when it is visible.
  add_ = addRow(QString(), QStringLiteral("addRow"));
  add_->setIcon(theme::icon(icons::kAdd, theme::kSecondary, 20));
  // Emits the trimmed text typed in the search field, not the row's label.
  connect(add_, &QPushButton::clicked, this, [this] { Q_EMIT chosen(search_->text().trimmed()); });
  for (const CannedJob& c : canned_) {
    // Uses the same blank-name fallback as recFromCanned, so the label and the "job" property
    // agree with the Rec that gets made.
    const QString name = c.name.trimmed().isEmpty() ? QStringLiteral("Job") : c.name;
    QPushButton* b = addRow(name + QStringLiteral("  ·  ") + money(cannedPrice(c, rate)),
                            QStringLiteral("cannedRow"));
    // fill matches against this property, not the button text, so the price in a canned row's
    // label is never searched.
    b->setProperty("job", name);
    const QString id = c.id;
    connect(b, &QPushButton::clicked, this, [this, id] { Q_EMIT cannedChosen(id); });
    cannedRows_ << b;
  }
  for (const QString& n : names_) {
    QPushButton* b = addRow(n, QStringLiteral("jobRow"));
    b->setProperty("job", n);
    connect(b, &QPushButton::clicked, this, [this, n] { Q_EMIT chosen(n); });
    nameRows_ << b;
  }
  rowsLayout_->addStretch(1);
  scroll_->setWidget(inner);
  l->addWidget(scroll_, 1);
  // Runs on every edit, hiding the rows that don't match.
  connect(search_, &QLineEdit::textChanged, this, &JobPicker::fill);
  setFocusProxy(search_);
  fill();
}

QPushButton* JobPicker::addRow(const QString& text, const QString& objectName) {
  auto* b = new QPushButton(text, rowsLayout_->parentWidget());
  b->setObjectName(objectName);
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoDefault(true);  // Return presses the row that has the focus
  // The list is one Tab stop after the field (makeStop); the arrow keys move along it.
  b->setFocusPolicy(Qt::ClickFocus);
  b->installEventFilter(this);
  rowsLayout_->addWidget(b);
  return b;
}

// Filters case-insensitively by substring, using the untrimmed text. The exact-match test that
// hides Add is case-sensitive against the trimmed text. Example: with a row "Alignment", typing
// "Alignment" hides Add, while typing "alignment" shows `Add "alignment"`.
void JobPicker::fill() {
  const QString typed = search_->text();
  const QString lower = typed.toLower();
  const QString trimmed = typed.trimmed();
  bool exact = false;
  auto show = [&](QPushButton* b) {
    const QString job = b->property("job").toString();
    const bool match = job.toLower().contains(lower);
    b->setHidden(!match);
    if (match && job == trimmed) exact = true;
  };
  for (QPushButton* b : cannedRows_) show(b);
  for (QPushButton* b : nameRows_) show(b);
  add_->setText(QStringLiteral("Add \"") + trimmed + QLatin1Char('"'));
  add_->setHidden(trimmed.isEmpty() || exact);
  const QList<QPushButton*> rows = shownRows();
  // The first shown row becomes the list's Tab stop, or no row if none are shown.
  makeStop(rows.isEmpty() ? nullptr : rows.first());
}

// Keeps at most one row at StrongFocus, so Tab reaches the list once. The previous stop goes back
// to click-only focus.
void JobPicker::makeStop(QPushButton* row) {
  if (row == stop_) return;
  if (stop_) stop_->setFocusPolicy(Qt::ClickFocus);
  stop_ = row;
  if (stop_) stop_->setFocusPolicy(Qt::StrongFocus);
}

QList<QPushButton*> JobPicker::shownRows() const {
  QList<QPushButton*> out;
  if (!add_->isHidden()) out << add_;
  for (QPushButton* b : cannedRows_)
    if (!b->isHidden()) out << b;
  for (QPushButton* b : nameRows_)
    if (!b->isHidden()) out << b;
  return out;
}

QStringList JobPicker::rows() const {
  QStringList out;
  for (QPushButton* b : shownRows()) out << b->text();
  return out;
}

// Starting from the field, `at` is -1, so Down goes to row 0. Going up from row 0 gives -1 and
// returns the focus to the search field. A step past the last row does nothing.
void JobPicker::step(QPushButton* from, int by) {
  const QList<QPushButton*> rows = shownRows();
  const qsizetype at = from ? rows.indexOf(from) : -1;
  const qsizetype to = at + by;
  if (to < 0) {
    search_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (to >= rows.size()) return;
  makeStop(rows[to]);
  rows[to]->setFocus(Qt::OtherFocusReason);
  scroll_->ensureWidgetVisible(rows[to], 0, 8);
}

bool JobPicker::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(o, e);
  const int key = static_cast<QKeyEvent*>(e)->key();
  if (o == search_) {
    if (key == Qt::Key_Down) {
      step(nullptr, 1);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const QList<QPushButton*> rows = shownRows();
      // Return in the search field presses the first shown row: Add if it is visible, otherwise
      // the first match. With no rows shown, the key is still consumed.
      if (!rows.isEmpty()) rows.first()->click();
      return true;
    }
  } else if (auto* row = qobject_cast<QPushButton*>(o)) {
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
      step(row, key == Qt::Key_Down ? 1 : -1);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      row->click();
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// The sheet's answer is a pair [name, canned id], and exactly one of the two is non-empty. An
// invalid answer gives nullopt.
QCoro::Task<std::optional<PickedJob>> pickJob(QWidget* context) {
  auto* sheet =
      new Sheet(context, QStringLiteral("jobPicker"), QStringLiteral("Add a service"), 0.8);
  const Shop& shop = AppData::i().shop;
  auto* picker = new JobPicker(JobCat::allJobs(), shop.canned, shop.laborRate, sheet);
  sheet->content()->addWidget(picker, 1);
  QObject::connect(picker, &JobPicker::chosen, sheet, [sheet](const QString& name) {
    sheet->choose(QVariantList{name, QString()});
  });
  QObject::connect(picker, &JobPicker::cannedChosen, sheet, [sheet](const QString& id) {
    sheet->choose(QVariantList{QString(), id});
  });
  addAnswers(sheet, {QStringLiteral("Cancel"), QStringLiteral("cancel"), {}}, {});
  picker->setFocus();
  auto asking = sheet->ask();
  const QVariant answer = co_await asking;
  if (!answer.isValid()) co_return std::nullopt;
  const QVariantList pair = answer.toList();
  // value() returns empty strings if the list is shorter than two entries.
  co_return PickedJob{pair.value(0).toString(), pair.value(1).toString()};
}
