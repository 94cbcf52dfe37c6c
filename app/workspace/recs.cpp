#include "app/workspace/recs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/checklist.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/ui/accessibility.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/workspace/media_strip.h"
#include "app/workspace/sheet.h"
#include "app/workspace/tab_widgets.h"

namespace {

constexpr char32_t kCheckCircleIcon = 0xe86c;
constexpr char32_t kNoEntryIcon = 0xe644;

Rec* findRec(Ticket& t, const QString& id) {
  for (Rec& r : t.recs)
    if (r.id == id) return &r;
  return nullptr;
}

QString recommend(const QString& job) { return QStringLiteral("Recommend ") + job.toLower(); }

void discard(QWidget* w) {
  w->hide();
  w->deleteLater();
}

}  // namespace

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
  connect(remove, &QToolButton::clicked, this, [this] {
    const QString id = recId_;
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
  job_->setMaxVisibleItems(qMax(4, 420 / qMax(1, job_->fontMetrics().height() + 10)));
  connect(job_, &QComboBox::activated, this, [this](int index) {
    const QString name = job_->itemText(index);
    change([name](Rec& rec) {
      rec.job = name;
      if (rec.correction.isEmpty() || rec.correction.startsWith(QLatin1String("Recommend ")))
        rec.correction = recommend(name);
    });
  });
  l->addWidget(job_);

  auto* money = new QHBoxLayout;
  money->setSpacing(12);
  NumFieldOptions ho;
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
    if (member == &Rec::correction) correction_ = field;
  }

  const QString ticketId = t ? t->id : QString();
  auto* strip = new MediaStrip(
      [job = ticket_, recId]() -> QStringList* {
        Ticket* j = job();
        Rec* x = j ? findRec(*j, recId) : nullptr;
        return x ? &x->media : nullptr;
      },
      [] { AppData::i().save(); }, QStringLiteral("Picture of the part (and video)"), body);
  l->addWidget(strip);

  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  const QList<std::pair<QString, QString>> kinds = {
      {"open", "Not asked"}, {"approved", "Approved"}, {"declined", "Declined"}};
  for (qsizetype i = 0; i < kinds.size(); ++i) {
    const auto& [value, label] = kinds[i];
    auto* b = new QPushButton(label, body);
    b->setObjectName(QStringLiteral("status_") + value);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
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
  l->addLayout(segments);
}

void RecCard::change(const std::function<void(Rec&)>& fn) {
  const QString id = recId_;
  set_([&fn, id](Ticket& t) {
    if (Rec* r = findRec(t, id)) fn(*r);
  });
}

void RecCard::refresh(const Rec& r, double rate) {
  const QColor colour = tabs::priorityColour(r.priority);
  tabs::restyle(bar_, QStringLiteral("background: %1; border: none; border-top-left-radius: 14px; "
                                     "border-bottom-left-radius: 14px;")
                          .arg(theme::css(colour)));
  head_->setText(r.item.isEmpty() ? QStringLiteral("Added service") : r.item);
  tabs::restyle(head_, QStringLiteral("color: %1;").arg(theme::css(colour)));
  price_->setText(money(r.total(rate)));

  // The current name leads the list when the catalogue lacks it.
  const QStringList& all = JobCat::allJobs();
  const bool listed = all.contains(r.job);
  if (listedFor_.isNull() || (listed ? !all.contains(listedFor_) : listedFor_ != r.job)) {
    const QSignalBlocker block(job_);
    job_->clear();
    if (!listed) job_->addItem(r.job);
    job_->addItems(all);
    listedFor_ = r.job;
  }
  {
    const QSignalBlocker block(job_);
    job_->setCurrentIndex(job_->findText(r.job, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }

  labor_->setVisible(r.hours > 0);
  if (r.hours > 0) {
    const Shop& shop = AppData::i().shop;
    labor_->setText(
        shop.laborRate > 0
            ? QStringLiteral("Labor: ") + hoursText(r.hours) + QStringLiteral(" hrs x ") +
                  money(shop.laborRate) + QStringLiteral(" = ") + money(laborPrice(shop, r.hours))
            : QStringLiteral("Labor: ") + hoursText(r.hours) +
                  QStringLiteral(" hrs. The manager sets the labor rate in Shop settings and the "
                                 "price fills in."));
  }
  noParts_->setVisible(r.parts.isEmpty() && r.partsPrice <= 0);
  noParts_->setText(r.noParts ? QStringLiteral("No parts needed (tap to undo)")
                              : QStringLiteral("No parts"));
  noParts_->setIcon(theme::icon(r.noParts ? kCheckCircleIcon : kNoEntryIcon,
                                r.noParts ? QColor(Qt::black) : theme::kMuted, 18));
  noParts_->setProperty("selected", r.noParts);
  tabs::setChip(noParts_, r.noParts, tabs::kGood);
  partNo_->setVisible(!r.noParts);
  tabs::syncText(correction_->input(), r.correction);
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
  QList<Rec> ordered = t.recs;
  sortRecs(ordered);
  const double rate = AppData::i().shop.laborRate;
  empty_->setVisible(ordered.isEmpty());
  summary_->setVisible(!ordered.isEmpty());

  QStringList summary;
  for (const Rec& r : ordered) summary << r.priority + u'|' + r.job + u'|' + money(r.total(rate));
  const bool newSummary = summary != summaryShown_;
  if (newSummary) {
    summaryShown_ = summary;
    while (QLayoutItem* item = summaryRows_->takeAt(0)) {
      if (item->widget()) discard(item->widget());
      delete item;
    }
  }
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
    auto* price = makeLabel(money(r.total(rate)), 13, 700, false, row);
    price->setObjectName(QStringLiteral("summaryPrice"));
    l->addWidget(price);
    summaryRows_->addWidget(row);
  }

  QSet<QString> ids;
  for (const Rec& r : ordered) ids.insert(r.id);
  for (auto it = cards_.begin(); it != cards_.end();) {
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
    }
    cardList_->addWidget(c);
    c->raise();  // last among its parent's children too: a screen reader reads them in that order
    c->refresh(r, rate);
    nameWithRow(c, QStringLiteral("Recommended job %1").arg(cardList_->count()));
  }
}

QCoro::Task<> RecsSection::addService() {
  QPointer<RecsSection> self = this;
  auto picking = pickJob(this);
  const std::optional<QString> name = co_await picking;
  if (!name || !self) co_return;
  const QString job = *name;
  self->set_([job](Ticket& t) {
    Rec r(QStringLiteral("Added"), job, QStringLiteral("soon"));
    r.correction = recommend(job);
    t.recs.append(r);
  });
}

// ---- JobPicker ----

JobPicker::JobPicker(const QStringList& names, QWidget* parent) : QWidget(parent), names_(names) {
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
  l->addWidget(search_);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("jobList"));
  list_->setUniformItemSizes(true);
  tabs::restyle(list_, QStringLiteral("QListWidget { background: transparent; border: none; }"
                                      "QListWidget::item { padding: 6px 8px; border-radius: 8px; }"
                                      "QListWidget::item:hover { background: #1E1A28; }"));
  l->addWidget(list_, 1);
  connect(search_, &QLineEdit::textChanged, this, &JobPicker::fill);
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Q_EMIT chosen(item->data(Qt::UserRole).toString()); });
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Q_EMIT chosen(item->data(Qt::UserRole).toString()); });
  setFocusProxy(search_);
  fill();
}

void JobPicker::fill() {
  const QString typed = search_->text();
  const QString lower = typed.toLower();
  QStringList matches;
  for (const QString& n : names_)
    if (n.toLower().contains(lower)) matches << n;
  list_->clear();
  const QString trimmed = typed.trimmed();
  if (!trimmed.isEmpty() && !matches.contains(trimmed)) {
    auto* add = new QListWidgetItem(theme::icon(icons::kAdd, theme::kSecondary, 20),
                                    QStringLiteral("Add \"") + trimmed + QLatin1Char('"'));
    add->setData(Qt::UserRole, trimmed);
    list_->addItem(add);
  }
  for (const QString& n : matches) {
    auto* item = new QListWidgetItem(n);
    item->setData(Qt::UserRole, n);
    list_->addItem(item);
  }
}

QStringList JobPicker::rows() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

QCoro::Task<std::optional<QString>> pickJob(QWidget* context) {
  auto* sheet = new Sheet(context, QStringLiteral("jobPicker"), QString(), 0.8);
  auto* picker = new JobPicker(JobCat::allJobs(), sheet);
  sheet->content()->addWidget(picker, 1);
  QObject::connect(picker, &JobPicker::chosen, sheet,
                   [sheet](const QString& name) { sheet->choose(name); });
  picker->setFocus();
  auto asking = sheet->ask();
  const QVariant answer = co_await asking;
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}
