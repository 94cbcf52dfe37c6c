#include <QHBoxLayout>
#include <limits>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/shell/controls.h"
#include "app/shell/theme.h"
#include "app/shop_tools/shop_tools.h"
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
  if (leading) h->addWidget(leading);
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
  if (trailing) h->addWidget(trailing);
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

QLabel* chevron() { return theme::iconLabel(icons::kChevronRight, 22, theme::kMuted); }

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
  tabs_ = new QTabBar(content());
  tabs_->setObjectName(QStringLiteral("customerTabs"));
  tabs_->setExpanding(false);
  for (int i = 0; i < 3; ++i) tabs_->addTab(QString());
  column()->addWidget(tabs_);
  searchField_ = new QLineEdit(content());
  searchField_->setObjectName(QStringLiteral("customerSearch"));
  searchField_->setPlaceholderText(QStringLiteral("Name, phone, email, vehicle, VIN, plate"));
  searchField_->addAction(theme::icon(icons::kSearch, theme::kMuted), QLineEdit::LeadingPosition);
  searchField_->setClearButtonEnabled(true);
  column()->addWidget(searchField_);
  connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    search_ = text;
    show();
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this] {
    showAll_ = false;
    show();
  });
  derive();
}

void CustomersPage::derive() {
  AppData& data = AppData::i();
  const Shop& shop = data.shop;
  const DateTime now = DateTime::now();
  const QList<Customer> list = customers(data.tickets);

  rows_.clear();
  rows_.reserve(list.size());
  for (const Customer& c : list) {
    Row r;
    r.key = customerKey(*c.tickets.first());
    r.name = c.name;
    r.title = !c.name.isEmpty() ? c.name : !c.phone.isEmpty() ? c.phone : c.email;
    const double spent = c.spent(shop);
    QStringList cars;
    QStringList hay{c.name, c.phone, c.email};
    for (const CustomerVehicle& v : c.vehicles()) {
      if (!v.vehicle.isEmpty()) cars.append(v.vehicle);
      hay << v.vehicle + QLatin1Char(' ') + v.vin;
    }
    for (const Ticket* t : c.tickets) hay << t->plate + QLatin1Char(' ') + t->ro;
    r.haystack = hay.join(QLatin1Char(' ')).toLower();
    r.subtitle = joinParts({countText(c.tickets.size(), " visit", " visits"),
                            "Last " + dateText(c.tickets.first()->created),
                            spent > 0 ? "Spent " + money(spent) : QString(),
                            cars.join(QStringLiteral(", "))});
    rows_.append(std::move(r));
  }

  due_.clear();
  const qint64 nowAt = now.toEpochMicros();
  for (const DueVehicle& d : dueForService(list, shop, now)) {
    const Ticket& newest = *d.vehicle.tickets.first();
    const NextService next = nextService(newest, shop);
    DueRow r;
    r.title = (!d.customer.name.isEmpty() ? d.customer.name : d.customer.phone) + "  ·  " +
              d.vehicle.vehicle;
    r.subtitle =
        (d.due.toEpochMicros() < nowAt ? QStringLiteral("Overdue since") : QStringLiteral("Due")) +
        " " + dateText(d.due) + "  ·  last visit " + dateText(newest.created);
    if (next.miles && next.next)
      r.subtitle += " at " + QString::number(*next.miles) + " mi (next ~" +
                    QString::number(*next.next) + " mi)";
    r.message = "Hi" + (d.customer.name.isEmpty() ? QString() : " " + firstName(d.customer.name)) +
                ", your " + d.vehicle.vehicle + " is due for service at " +
                (shop.name.isEmpty() ? QStringLiteral("our shop") : shop.name) +
                ". Reply or call " + shop.phone + " to book a time.";
    r.email = d.customer.email;
    r.phone = d.customer.phone;
    due_.append(std::move(r));
  }

  declined_.clear();
  declinedSum_ = 0;
  for (const DeclinedJob& d : declinedWork(data.tickets, now)) {
    if (!d.rec->followedUp.isEmpty()) continue;
    const Ticket& t = *d.ticket;
    DeclinedRow r;
    r.ticketId = t.id;
    r.recId = d.rec->id;
    r.value = d.rec->total(shop.laborRate);
    declinedSum_ += r.value;
    r.head = d.rec->job + "  ·  " + money(r.value);
    r.sub = t.customer + "  ·  " + t.vehicle + "  ·  declined " + dateText(t.created);
    r.message = "Hi" + (t.customer.isEmpty() ? QString() : " " + firstName(t.customer)) +
                ", this is " + (shop.name.isEmpty() ? QStringLiteral("your shop") : shop.name) +
                ". When you were in we recommended " + d.rec->job.toLower() + " on your " +
                (t.vehicle.isEmpty() ? QStringLiteral("vehicle") : t.vehicle) +
                ". Want us to get it scheduled?";
    r.email = t.email;
    r.phone = t.phone;
    declined_.append(std::move(r));
  }

  tabs_->setTabText(0, "All (" + QString::number(rows_.size()) + ")");
  tabs_->setTabText(1, "Due (" + QString::number(due_.size()) + ")");
  tabs_->setTabText(2, "Declined (" + QString::number(declined_.size()) + ")");
  show();
}

void CustomersPage::show() {
  if (list_) {
    column()->removeWidget(list_);
    list_->hide();
    list_->deleteLater();
  }
  // Drop the trailing stretch so the new list goes right under the search field.
  if (column()->count() > 2) delete column()->takeAt(column()->count() - 1);
  list_ = new QWidget(content());
  list_->setObjectName(QStringLiteral("customerList"));
  auto* col = new QVBoxLayout(list_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  const int tab = tabs_->currentIndex();
  searchField_->setVisible(tab == 0);
  // Long lists show their first page and a button for the rest, on every tab.
  const auto showAllButton = [this, col](qsizetype shown, qsizetype total) {
    if (shown >= total) return;
    auto* more = makeButton("Show all (" + QString::number(total) + ")", QStringLiteral("text"));
    more->setObjectName(QStringLiteral("showAll"));
    connect(more, &QPushButton::clicked, this, [this] {
      showAll_ = true;
      show();
    });
    col->addWidget(more, 0, Qt::AlignHCenter);
  };
  const qsizetype limit = showAll_ ? std::numeric_limits<qsizetype>::max() : kFirstPage;

  if (tab == 0) {
    if (rows_.isEmpty())
      col->addWidget(centred(QStringLiteral(
          "Customers show up here from your jobs (name, phone or email on the write-up).")));
    const QString needle = search_.toLower();
    qsizetype shown = 0, matching = 0;
    for (const Row& r : rows_) {
      if (!needle.isEmpty() && !r.haystack.contains(needle)) continue;
      ++matching;
      if (shown >= limit) continue;
      ++shown;
      auto* card = new TapCard;
      card->setObjectName(QStringLiteral("customerCard"));
      rowCard(r.title, r.subtitle, nameBadge(r.name, 40), chevron(), card);
      const QString key = r.key;
      connect(card, &TapCard::tapped, this, [this, key] { openCustomer(key); });
      col->addWidget(card);
    }
    showAllButton(shown, matching);
  } else if (tab == 1) {
    col->addWidget(muted(
        "Vehicles due for service in the next 2 weeks or overdue (" +
        QString::number(AppData::i().shop.serviceMonths) +
        " months after the last visit; change it in Shop settings). Reach out and book them."));
    if (due_.isEmpty()) col->addWidget(centred(QStringLiteral("Nobody is due right now.")));
    for (const DueRow& r : due_.mid(0, std::min(limit, due_.size()))) {
      QFrame* card = rowCard(r.title, r.subtitle, nullptr, contactRow(r.email, r.phone, r.message));
      card->setObjectName(QStringLiteral("dueCard"));
      card->setProperty("message", r.message);
      col->addWidget(card);
    }
    showAllButton(std::min(limit, due_.size()), due_.size());
  } else {
    col->addWidget(
        muted("Work customers declined in the last year and nobody has followed up on yet: " +
              money(declinedSum_) + " in open estimates."));
    if (declined_.isEmpty())
      col->addWidget(centred(QStringLiteral("No declined work waiting for a call.")));
    for (const DeclinedRow& r : declined_.mid(0, std::min(limit, declined_.size()))) {
      auto* actions = new QWidget;
      auto* h = new QHBoxLayout(actions);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(contactRow(r.email, r.phone, r.message, actions));
      h->addStretch(1);
      auto* open = makeButton(QStringLiteral("Open RO"), QStringLiteral("text"), 0, actions);
      open->setObjectName(QStringLiteral("openRo"));
      auto* done = makeButton(QStringLiteral("Followed up"), QStringLiteral("tonal"), 0, actions);
      done->setObjectName(QStringLiteral("followedUp"));
      h->addWidget(open);
      h->addWidget(done);
      const QString ticketId = r.ticketId, recId = r.recId;
      connect(open, &QPushButton::clicked, this, [this, ticketId] { openJob(ticketId); });
      connect(done, &QPushButton::clicked, this,
              [this, ticketId, recId] { followedUp(ticketId, recId); });
      QFrame* card = rowCard(r.head, r.sub);
      card->setObjectName(QStringLiteral("declinedCard"));
      card->setProperty("message", r.message);
      qobject_cast<QHBoxLayout*>(card->layout())->itemAt(0)->layout()->addWidget(actions);
      col->addWidget(card);
    }
    showAllButton(std::min(limit, declined_.size()), declined_.size());
  }
  column()->addWidget(list_);
  column()->addStretch(1);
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

  for (const CustomerVehicle& v : customer.vehicles()) {
    auto* s = new Section(v.vehicle.isEmpty() ? QStringLiteral("Vehicle") : v.vehicle, {}, nullptr,
                          content());
    s->setObjectName(QStringLiteral("vehicleSection"));
    if (!v.vin.isEmpty()) s->addWidget(makeLabel("VIN " + v.vin, 0, 400, true));
    const NextService next = nextService(*v.tickets.first(), shop);
    QString dueLine = "Next service due " + dateText(next.due);
    if (next.next) dueLine += " or about " + QString::number(*next.next) + " miles";
    auto* due = makeLabel(dueLine);
    due->setObjectName(QStringLiteral("nextService"));
    due->setStyleSheet(QStringLiteral("color: #FACC15;"));
    s->addWidget(due);
    for (const Ticket* t : v.tickets) {
      QStringList approved, declined;
      for (const Rec& r : t->recs) {
        if (r.status == QLatin1String("approved")) approved << r.job;
        if (r.status == QLatin1String("declined")) declined << r.job;
      }
      const QString sub = joinParts(
          {t->mileageIn.isEmpty() ? QString() : t->mileageIn + " mi",
           approved.join(QStringLiteral(", ")),
           declined.isEmpty() ? QString() : "Declined: " + declined.join(QStringLiteral(", ")),
           t->lines.isEmpty() ? QString() : money(totals(*t, shop).total)});
      auto* card = new TapCard;
      card->setObjectName(QStringLiteral("visit"));
      rowCard(dateText(t->created) + "  ·  " + t->title(), sub, nullptr, chevron(), card);
      const QString id = t->id;
      connect(card, &TapCard::tapped, this, [this, id] {
        if (const Ticket* job = findJob(id)) onOpen_(*job);
      });
      s->addWidget(card);
    }
    col->addWidget(s);
  }
  col->addStretch(1);
}
