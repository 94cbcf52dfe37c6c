#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/controls.h"
#include "app/ui/lazy_grid.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/workspace/contact_buttons.h"
#include "app/workspace/job_common.h"

namespace {

QString firstName(const QString& name) {
  const qsizetype space = name.indexOf(QLatin1Char(' '));
  return space < 0 ? name : name.left(space);
}

// A card of a bold title, a muted line under it and optional widgets to the right.
QFrame* rowCard(const QString& title, const QString& sub, QWidget* leading = nullptr,
                QWidget* trailing = nullptr, QFrame* card = nullptr) {
  if (!card) card = new QFrame;
  card->setProperty("card", true);
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 10, 14, 10);
  h->setSpacing(12);
  // At the top: a card tall with a fleet's vehicles keeps them beside its title.
  if (leading) h->addWidget(leading, 0, Qt::AlignTop);
  auto* v = new QVBoxLayout;
  v->setSpacing(2);
  auto* t = makeLabel(title, 0, 700, false, card);
  t->setObjectName(QStringLiteral("cardTitle"));
  t->setWordWrap(true);
  v->addWidget(t);
  if (!sub.isEmpty()) {
    auto* s = makeLabel(sub, 0, 400, true, card);
    s->setObjectName(QStringLiteral("cardSub"));
    s->setWordWrap(true);
    v->addWidget(s);
  }
  h->addLayout(v, 1);
  if (trailing) h->addWidget(trailing, 0, Qt::AlignTop);
  return card;
}

// The contact buttons of a list card, kept on one line beside the card's text.
QWidget* contactRow(const QString& email, const QString& phone, const QString& message,
                    QWidget* parent = nullptr) {
  QWidget* row = contactButtons(email, phone, message, parent);
  int width = 0;
  const QList<QWidget*> buttons = row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* b : buttons) width += b->sizeHint().width();
  width += 4 * qMax(0, int(buttons.size()) - 1);
  row->setFixedSize(width, buttons.isEmpty() ? 0 : row->layout()->heightForWidth(width));
  return row;
}

// As tall as an avatar, so that at the top of a card it stands level with the avatar's middle.
QLabel* chevron() {
  QLabel* l = theme::iconLabel(icons::kChevronRight, 22, theme::kMuted);
  l->setFixedHeight(40);
  return l;
}

// One piece of a section card drawn across the rows of a lazy list: the first piece has the
// card's top edge and rounded corners, the last its bottom, and `gap` is left clear above.
class SectionPiece : public QWidget {
 public:
  SectionPiece(bool first, bool last, int gap, QWidget* parent)
      : QWidget(parent), first_(first), last_(last), gap_(gap) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(16, gap + (first ? 14 : 8), 16, last ? 14 : 0);
    l->setSpacing(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shown = QRectF(rect()).adjusted(0, gap_, 0, 0);
    QRectF box = shown.adjusted(0.5, 0.5, -0.5, -0.5);
    if (!first_) box.setTop(box.top() - 40);
    if (!last_) box.setBottom(box.bottom() + 40);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    p.setClipRect(shown);
    p.setPen(QPen(theme::kOutlineVariant, 1));
    p.setBrush(theme::kContainer);
    p.drawPath(path);
  }

 private:
  bool first_, last_;
  int gap_;
};

QLabel* centred(const QString& text) {
  auto* l = makeLabel(text, 0, 400, true);
  l->setObjectName(QStringLiteral("emptyText"));
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

QLabel* muted(const QString& text) {
  auto* l = makeLabel(text, 0, 400, true);
  l->setObjectName(QStringLiteral("intro"));
  l->setWordWrap(true);
  return l;
}

// The date of a vehicle's next service and the mileage hint, from its newest visit.
struct NextService {
  DateTime due;
  std::optional<qint64> miles;
  std::optional<qint64> next;
};
NextService nextService(const Ticket& newest, const Shop& shop) {
  return {serviceDueDate(newest, shop.serviceMonths), lastMileage(newest),
          nextServiceMileage(newest, shop.serviceMiles)};
}

}  // namespace

CustomersPage::CustomersPage(Open open, QWidget* parent)
    : ToolPage(QStringLiteral("Customers"), QStringLiteral("customersPage"), parent),
      onOpen_(std::move(open)) {
  auto* bar = new QWidget(body());
  bar->setObjectName(QStringLiteral("appBarBottom"));
  tabs_ = new QTabBar(bar);
  tabs_->setObjectName(QStringLiteral("customerTabs"));
  tabs_->setAccessibleName(QStringLiteral("Customer lists"));
  tabs_->setExpanding(false);
  tabs_->setDrawBase(false);
  for (int i = 0; i < 3; ++i) tabs_->addTab(QString());
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 0, 16, 4);
  barRow->addWidget(tabs_);
  barRow->addStretch(1);
  setAppBarBottom(bar);
  searchField_ = new QLineEdit(content());
  searchField_->setObjectName(QStringLiteral("customerSearch"));
  searchField_->setAccessibleName(QStringLiteral("Search customers"));
  searchField_->setPlaceholderText(QStringLiteral("Name, phone, email, vehicle, VIN, plate"));
  searchField_->addAction(theme::icon(icons::kSearch, theme::kMuted), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("Search"));  // names the icon's button
  searchField_->setClearButtonEnabled(true);
  column()->addWidget(searchField_);
  list_ = new QWidget(content());
  cardList(list_);
  list_->setObjectName(QStringLiteral("customerList"));
  auto* col = new QVBoxLayout(list_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  column()->addWidget(list_);
  column()->addStretch(1);
  // QLineEdit::textChanged also reports the clear button.
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text == search_) return;
    search_ = text;
    derive();
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this] {
    showAll_ = false;
    showList();
  });
  derive();
}

namespace {

Ticket* jobAt(const QString& id, qsizetype at) {
  QList<Ticket>& all = AppData::i().tickets;
  if (at >= 0 && at < all.size() && all.at(at).id == id) return all.data() + at;
  for (Ticket& t : all)
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

void CustomersPage::derive() {
  AppData& data = AppData::i();
  const Shop& shop = data.shop;
  const DateTime now = DateTime::now();
  const QList<Customer> list = customers(data.tickets);
  const QList<DueVehicle> due = dueForService(list, shop, now);
  const QList<DeclinedJob> declined = declinedWork(data.tickets, now);
  const Ticket* base = data.tickets.constData();
  auto place = [base](const Ticket* t) { return JobAt{t->id, t - base}; };

  // Only what the counts, the search and the sum need is worked out here; each card's texts are
  // made with the card, for the few cards near the view.
  rows_.clear();
  rows_.reserve(list.size());
  matching_.clear();
  const QString needle = search_.toLower();
  for (const Customer& c : list) {
    Row r{c.name, c.phone, c.email, {}};
    r.jobs.reserve(c.tickets.size());
    for (const Ticket* t : c.tickets) r.jobs.append(place(t));
    if (!needle.isEmpty()) {
      QString hay = c.name + QLatin1Char(' ') + c.phone + QLatin1Char(' ') + c.email;
      for (const CustomerVehicle& v : c.vehicles())
        hay += QLatin1Char(' ') + v.vehicle + QLatin1Char(' ') + v.vin;
      for (const Ticket* t : c.tickets)
        hay += QLatin1Char(' ') + t->plate + QLatin1Char(' ') + t->ro;
      const bool phone = std::any_of(c.tickets.begin(), c.tickets.end(), [&](const Ticket* t) {
        return phoneMatches(t->phone, search_);
      });
      if (phone || hay.toLower().contains(needle)) matching_.append(rows_.size());
    } else {
      matching_.append(rows_.size());
    }
    rows_.append(std::move(r));
  }

  due_.clear();
  due_.reserve(due.size());
  for (const DueVehicle& d : due)
    due_.append(DueRow{d.customer.name, d.customer.phone, d.customer.email, d.vehicle.vehicle,
                       d.due, place(d.vehicle.tickets.first())});

  declined_.clear();
  declinedSum_ = 0;
  for (const DeclinedJob& d : declined) {
    if (!d.rec->followedUp.isEmpty()) continue;
    const double value = recValue(*d.ticket, *d.rec, shop);
    declinedSum_ += value;
    declined_.append(DeclinedRow{place(d.ticket), d.rec->id, value});
  }

  tabs_->setTabText(0, "All (" + QString::number(rows_.size()) + ")");
  tabs_->setTabText(1, "Due (" + QString::number(due_.size()) + ")");
  tabs_->setTabText(2, "Declined (" + QString::number(declined_.size()) + ")");
  showList();
}

qsizetype CustomersPage::listSize(int tab) const {
  return tab == 0 ? matching_.size() : tab == 1 ? due_.size() : declined_.size();
}

void CustomersPage::showList() {
  const int tab = tabs_->currentIndex();
  const qsizetype total = listSize(tab);
  const qsizetype shown = showAll_ ? total : std::min<qsizetype>(total, kFirstPage);
  const Shop& shop = AppData::i().shop;
  const QString intro =
      tab == 1 ? "Vehicles due for service in the next 2 weeks or overdue (" +
                     QString::number(shop.serviceMonths) +
                     " months after the last visit; change it in Shop settings). Reach out and "
                     "book them."
      : tab == 2 ? "Work customers declined in the last year and nobody has followed up on yet: " +
                       money(declinedSum_) + " in open estimates."
                 : QString();
  const bool empty = tab == 0 ? rows_.isEmpty() : total == 0;

  if (listTab_ != tab) {
    listTab_ = tab;
    searchField_->setVisible(tab == 0);
    auto* col = static_cast<QVBoxLayout*>(list_->layout());
    while (QLayoutItem* item = col->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    intro_ = nullptr;
    if (tab != 0) {
      intro_ = muted(intro);
      intro_->setParent(list_);
      col->addWidget(intro_);
    }
    empty_ = centred(tab == 0   ? QStringLiteral("Customers show up here from your jobs (name, "
                                                   "phone or email on the write-up).")
                     : tab == 1 ? QStringLiteral("Nobody is due right now.")
                                : QStringLiteral("No declined work waiting for a call."));
    empty_->setParent(list_);
    empty_->setVisible(empty);
    col->addWidget(empty_);
    grid_ = new LazyGrid(
        shown, [this, tab](qsizetype i, QWidget* parent) { return card(tab, i, parent); }, list_,
        10, 10);
    grid_->setObjectName(QStringLiteral("customerGrid"));
    col->addWidget(grid_);
    more_ = makeButton(QString(), QStringLiteral("text"), 0, list_);
    more_->setObjectName(QStringLiteral("showAll"));
    connect(more_, &QPushButton::clicked, this, [this] {
      showAll_ = true;
      showList();
    });
    col->addWidget(more_, 0, Qt::AlignHCenter);
    scroll()->verticalScrollBar()->setValue(0);
  } else {
    // The same tab again (a search edit, "Followed up", "Show all"): the list stays where it
    // is scrolled to and makes only the cards near the view again.
    if (intro_) intro_->setText(intro);
    empty_->setVisible(empty);
    grid_->reset(shown);
  }
  more_->setText("Show all (" + QString::number(total) + ")");
  more_->setVisible(shown < total);
}

QWidget* CustomersPage::card(int tab, qsizetype index, QWidget* parent) {
  if (tab == 0)
    return index < matching_.size() ? customerCard(rows_[matching_[index]], parent) : nullptr;
  if (tab == 1) return index < due_.size() ? dueCard(due_[index], parent) : nullptr;
  return index < declined_.size() ? declinedCard(declined_[index], parent) : nullptr;
}

QWidget* CustomersPage::customerCard(const Row& r, QWidget* parent) {
  Customer c{r.name, r.phone, r.email, {}};
  for (const JobAt& j : r.jobs)
    if (Ticket* t = jobAt(j.id, j.at)) c.tickets.append(t);
  if (c.tickets.isEmpty()) return nullptr;  // its jobs left the list since
  QStringList cars;
  for (const CustomerVehicle& v : c.vehicles())
    if (!v.vehicle.isEmpty()) cars.append(v.vehicle);
  const double spent = c.spent(AppData::i().shop);
  const QString subtitle =
      joinParts({countText(c.tickets.size(), " visit", " visits"),
                 "Last " + dateText(c.tickets.first()->created),
                 spent > 0 ? "Spent " + money(spent) : QString(), cars.join(QStringLiteral(", "))});
  auto* card = new TapCard(parent);
  card->setObjectName(QStringLiteral("customerCard"));
  rowCard(!c.name.isEmpty()    ? c.name
          : !c.phone.isEmpty() ? c.phone
                               : c.email,
          subtitle, nameBadge(c.name, 40), chevron(), card);
  const QString key = customerKey(*c.tickets.first());
  connect(card, &TapCard::tapped, this, [this, key] { openCustomer(key); });
  return card;
}

QWidget* CustomersPage::dueCard(const DueRow& r, QWidget* parent) {
  const Ticket* newest = jobAt(r.newest.id, r.newest.at);
  if (!newest) return nullptr;
  const Shop& shop = AppData::i().shop;
  const NextService next = nextService(*newest, shop);
  const QString title = (!r.name.isEmpty() ? r.name : r.phone) + "  ·  " + r.vehicle;
  QString subtitle =
      (r.due.toEpochMicros() < DateTime::now().toEpochMicros() ? QStringLiteral("Overdue since")
                                                               : QStringLiteral("Due")) +
      " " + dateText(r.due) + "  ·  last visit " + dateText(newest->created);
  if (next.miles && next.next)
    subtitle += " at " + QString::number(*next.miles) + " mi (next ~" +
                QString::number(*next.next) + " mi)";
  const QString message = "Hi" + (r.name.isEmpty() ? QString() : " " + firstName(r.name)) +
                          ", your " + r.vehicle + " is due for service at " +
                          (shop.name.isEmpty() ? QStringLiteral("our shop") : shop.name) +
                          ". Reply or call " + shop.phone + " to book a time.";
  auto* card = new QFrame(parent);
  rowCard(title, subtitle, nullptr, contactRow(r.email, r.phone, message, card), card);
  card->setObjectName(QStringLiteral("dueCard"));
  card->setProperty("message", message);
  return card;
}

QWidget* CustomersPage::declinedCard(const DeclinedRow& r, QWidget* parent) {
  const Ticket* t = jobAt(r.job.id, r.job.at);
  const Rec* rec = nullptr;
  if (t)
    for (const Rec& x : t->recs)
      if (x.id == r.recId) rec = &x;
  if (!rec) return nullptr;
  const Shop& shop = AppData::i().shop;
  const QString message =
      "Hi" + (t->customer.isEmpty() ? QString() : " " + firstName(t->customer)) + ", this is " +
      (shop.name.isEmpty() ? QStringLiteral("your shop") : shop.name) +
      ". When you were in we recommended " + rec->job.toLower() + " on your " +
      (t->vehicle.isEmpty() ? QStringLiteral("vehicle") : t->vehicle) +
      ". Want us to get it scheduled?";
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("declinedCard"));
  card->setProperty("message", message);
  auto* actions = new QWidget(card);
  auto* h = new QHBoxLayout(actions);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(contactRow(t->email, t->phone, message, actions));
  h->addStretch(1);
  auto* open = makeButton(QStringLiteral("Open RO"), QStringLiteral("text"), 0, actions);
  open->setObjectName(QStringLiteral("openRo"));
  auto* done = makeButton(QStringLiteral("Followed up"), QStringLiteral("tonal"), 0, actions);
  done->setObjectName(QStringLiteral("followedUp"));
  h->addWidget(open);
  h->addWidget(done);
  const QString ticketId = t->id, recId = rec->id;
  connect(open, &QPushButton::clicked, this, [this, ticketId] { openJob(ticketId); });
  connect(done, &QPushButton::clicked, this,
          [this, ticketId, recId] { followedUp(ticketId, recId); });
  rowCard(rec->job + "  ·  " + money(r.value),
          t->customer + "  ·  " + t->vehicle + "  ·  declined " + dateText(t->created), nullptr,
          nullptr, card);
  qobject_cast<QHBoxLayout*>(card->layout())->itemAt(0)->layout()->addWidget(actions);
  return card;
}

void CustomersPage::openCustomer(const QString& key) {
  // Derived again at the tap: the page's rows hold no pointers into the job list.
  const QList<Customer> list = customers(AppData::i().tickets);
  for (const Customer& c : list) {
    if (customerKey(*c.tickets.first()) != key) continue;
    PageStack* stack = PageStack::of(this);
    if (!stack) return;
    QPointer<CustomersPage> self = this;
    stack->push(new CustomerPage(c, onOpen_), [self] {
      if (self) self->derive();
    });
    return;
  }
}

void CustomersPage::openJob(const QString& ticketId) {
  if (const Ticket* t = findJob(ticketId)) onOpen_(*t);
}

void CustomersPage::followedUp(const QString& ticketId, const QString& recId) {
  // Looked up at the press: the job list may have changed since the tab was drawn.
  if (Ticket* t = findJob(ticketId)) {
    for (Rec& r : t->recs)
      if (r.id == recId) r.followedUp = DateTime::now().toIso();
  }
  derive();
  AppData::i().save();
}

// ---- One customer ----

CustomerPage::CustomerPage(const Customer& customer, CustomersPage::Open open, QWidget* parent)
    : ToolPage(customer.name.isEmpty() ? QStringLiteral("Customer") : customer.name,
               QStringLiteral("customerPage"), parent),
      onOpen_(std::move(open)) {
  const Shop& shop = AppData::i().shop;
  QVBoxLayout* col = column();
  auto* contact = new Section(QStringLiteral("Contact"), {}, nullptr, content());
  if (!customer.phone.isEmpty()) contact->addWidget(makeLabel("Phone: " + customer.phone));
  if (!customer.email.isEmpty()) contact->addWidget(makeLabel("Email: " + customer.email));
  contact->addWidget(contactButtons(customer.email, customer.phone, {}, content()));
  auto* summary = makeLabel(countText(customer.tickets.size(), " visit", " visits") +
                                "  ·  spent " + money(customer.spent(shop)) +
                                "  ·  customer since " + dateText(customer.tickets.last()->created),
                            0, 400, true);
  summary->setObjectName(QStringLiteral("customerSummary"));
  contact->addWidget(summary);
  col->addWidget(contact);

  // Only the headings and visits near the view become widgets; the rest are ids and places.
  const Ticket* base = AppData::i().tickets.constData();
  const QList<CustomerVehicle> vehicles = customer.vehicles();
  vehicles_.reserve(vehicles.size());
  entries_.reserve(vehicles.size() + customer.tickets.size());
  for (const CustomerVehicle& v : vehicles) {
    const NextService next = nextService(*v.tickets.first(), shop);
    QString due = "Next service due " + dateText(next.due);
    if (next.next) due += " or about " + QString::number(*next.next) + " miles";
    entries_.append(Entry{vehicles_.size(), {}, -1});
    vehicles_.append(
        Vehicle{v.vehicle.isEmpty() ? QStringLiteral("Vehicle") : v.vehicle, v.vin, due});
    for (const Ticket* t : v.tickets) entries_.append(Entry{vehicles_.size() - 1, t->id, t - base});
  }
  // One section card per vehicle, made of pieces that follow each other without a gap.
  auto* visits = new LazyGrid(
      entries_.size(), [this](qsizetype i, QWidget* parent) { return entryCard(i, parent); },
      content(), 0, 0);
  visits->setObjectName(QStringLiteral("visitList"));
  cardList(visits);
  col->addWidget(visits);
  col->addStretch(1);
}

QWidget* CustomerPage::entryCard(qsizetype index, QWidget* parent) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  const Entry& e = entries_[index];
  const bool last = index + 1 == entries_.size() || entries_[index + 1].jobId.isEmpty();
  if (e.jobId.isEmpty()) {
    // A vehicle's section opens with its title.
    const Vehicle& v = vehicles_[e.vehicle];
    auto* piece = new SectionPiece(true, last, index == 0 ? 0 : 12, parent);
    piece->setObjectName(QStringLiteral("vehicleSection"));
    auto* head = new QWidget(piece);
    auto* l = new QVBoxLayout(head);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* accent = new QFrame(head);
    accent->setFixedSize(4, 18);
    accent->setStyleSheet(QStringLiteral("background: #8B5CF6; border: none; border-radius: 2px;"));
    row->addWidget(accent);
    // A long heading is cut with an ellipsis before the VIN; the whole of it is in the tooltip.
    auto* title = new ElidedLabel(v.title, head);
    QFont f = title->font();
    f.setPointSizeF(16 * 0.75);
    f.setWeight(QFont::ExtraBold);
    title->setFont(f);
    title->setToolTip(v.title);
    title->setAccessibleName(v.title);
    title->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(title, 1);
    if (!v.vin.isEmpty()) {
      auto* vin = makeLabel("VIN " + v.vin, 0, 400, true, head);
      vin->setObjectName(QStringLiteral("vin"));
      row->addWidget(vin);
    }
    l->addLayout(row);
    auto* due = makeLabel(v.due, 0, 400, false, head);
    due->setObjectName(QStringLiteral("nextService"));
    due->setStyleSheet(QStringLiteral("color: #FACC15;"));
    due->setWordWrap(true);
    l->addWidget(due);
    piece->layout()->addWidget(head);
    return piece;
  }
  const Ticket* t = jobAt(e.jobId, e.at);
  if (!t) return nullptr;  // the job left the list since
  QStringList approved, declined;
  for (const Rec& r : t->recs) {
    if (r.status == QLatin1String("approved")) approved << r.job;
    if (r.status == QLatin1String("declined")) declined << r.job;
  }
  const QString sub = joinParts(
      {t->mileageIn.isEmpty() ? QString() : t->mileageIn + " mi",
       approved.join(QStringLiteral(", ")),
       declined.isEmpty() ? QString() : "Declined: " + declined.join(QStringLiteral(", ")),
       t->lines.isEmpty() ? QString() : money(totals(*t, AppData::i().shop).total)});
  auto* piece = new SectionPiece(false, last, 0, parent);
  auto* card = new TapCard(piece);
  card->setObjectName(QStringLiteral("visit"));
  rowCard(dateText(t->created) + "  ·  " + t->title(), sub, nullptr, chevron(), card);
  piece->layout()->addWidget(card);
  const QString id = t->id;
  connect(card, &TapCard::tapped, this, [this, id] {
    if (const Ticket* job = findJob(id)) onOpen_(*job);
  });
  return piece;
}
