/*
 * Works out a job's payment status, records and removes payments on a Ticket, and shows them in
 * PaymentsBlock, a widget with one row per payment, a status line and a Take payment button. The
 * block holds only the ticket id and looks the job up through findJob each time it needs it, so no
 * Ticket pointer is kept across a user action or an await. Each edit follows the same order:
 * change the ticket, save AppData, refresh the block, then emit changed. takePayment runs as a
 * coroutine around a modal dialog and writes to the job only after the dialog closes.
 */
#include "app/workspace/payments.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/documents/pdfs.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"
#include "app/workspace/tab_rows.h"

namespace {

constexpr char32_t kPaymentsIcon = 0xef63;
constexpr char32_t kPointOfSaleIcon = 0xf17e;

// A balance this close to zero is settled.
constexpr double kSettled = 0.004;

}  // namespace

// Built once as a function-local static. The dialog's chips are made from this list in this order,
// and the dialog's default method "Card" is matched against their text.
const QStringList& paymentMethods() {
  static const QStringList methods{"Cash",     "Card",          "Check", "Financing",
                                   "Warranty", "Fleet account", "Other"};
  return methods;
}

// Picks one of four texts. Settled with money paid gives "Paid in full", plus the overpaid amount
// if there is one. Money paid with a balance left shows both figures. A negative balance with
// nothing paid shows a credit. Anything else shows the balance due. Example: paid 0 and due -10
// gives "Credit " followed by money(10).
PayStatus payStatus(const Ticket& ticket, const Shop& shop) {
  const double paid = paidTotal(ticket, shop);
  const double due = balanceDue(ticket, shop);
  PayStatus s;
  // Also on a checked-out job: money still owed can be collected after pick-up.
  s.canTake = due > kSettled;
  // A due of 0.003 counts as settled because it is within kSettled. A negative due with money paid
  // also lands here, and the overpaid check then reports the excess.
  if (due <= kSettled && paid > 0) {
    s.text = QStringLiteral("Paid in full");
    // Lines removed or lowered after payment, or more taken than was due: the shop owes it back.
    if (const double over = overpaid(ticket, shop); over > 0) {
      s.text += QStringLiteral("  ·  Overpaid ") + money(over);
      s.over = true;
    }
    s.settled = true;
  } else if (paid > 0) {
    s.text = QStringLiteral("Paid ") + money(paid) + QStringLiteral("  ·  Balance ") + money(due);
  } else if (due < -kSettled) {
    // The total is a credit: money owed to the customer, nothing to take.
    s.text = QStringLiteral("Credit ") + money(-due);
  } else {
    s.text = QStringLiteral("Balance due ") + money(due);
  }
  return s;
}

bool recordPayment(Ticket& ticket, const Shop& shop, const QString& method, double amount,
                   const QString& by) {
  // The negated comparison refuses a rounded amount of zero or less. The ticket is left untouched
  // and the caller is told so.
  if (!(cents(amount) > 0)) return false;
  // Stores the rounded amount, the same value that was just tested.
  ticket.payments.append(Payment(method, cents(amount), by));
  // Runs after the append so the paid state accounts for the new payment.
  syncPaid(ticket, shop);
  return true;
}

void removePayment(Ticket& ticket, const Shop& shop, const QString& paymentId) {
  const auto at = std::find_if(ticket.payments.begin(), ticket.payments.end(),
                               [&](const Payment& p) { return p.id == paymentId; });
  // An unknown id changes nothing, and no sync is run.
  if (at == ticket.payments.end()) return;
  ticket.payments.erase(at);
  // Clears paid and payMethod directly when the last payment goes. Otherwise refresh would still
  // show "Marked paid" for a job that has no payments.
  if (ticket.payments.isEmpty()) {
    ticket.paid = false;
    ticket.payMethod.clear();
  } else {
    syncPaid(ticket, shop);
  }
}

// ---- The block ----

PaymentsBlock::PaymentsBlock(const QString& ticketId, QWidget* parent)
    : QWidget(parent), id_(ticketId) {
  setObjectName(QStringLiteral("payments"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 8, 0, 0);
  l->setSpacing(6);
  // Holds one row widget per payment. refresh keeps it in step through syncRows, keyed by payment
  // id.
  rows_ = new QVBoxLayout;
  rows_->setSpacing(2);
  l->addLayout(rows_);
  marked_ = makeLabel(QString(), 0, 700, false, this);
  marked_->setObjectName(QStringLiteral("markedPaid"));
  marked_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(meaning::kGreen)));
  l->addWidget(marked_);
  auto* statusRow = new QHBoxLayout;
  status_ = makeLabel(QString(), 15, 800, false, this);
  status_->setObjectName(QStringLiteral("payStatus"));
  status_->setWordWrap(true);
  statusRow->addWidget(status_, 1);
  take_ =
      makeButton(QStringLiteral("Take payment"), QStringLiteral("filled"), kPointOfSaleIcon, this);
  take_->setObjectName(QStringLiteral("takePayment"));
  take_->setProperty("adds", true);  // the list's Add: it records a payment
  // Starts the coroutine and does not wait for it. The dialog it opens finishes later.
  connect(take_, &QPushButton::clicked, this, [this] { takePayment(); });
  statusRow->addWidget(take_);
  l->addLayout(statusRow);
  // If findJob finds nothing, refresh returns before filling any label.
  refresh();
}

// Looked up by id on every call, so a job replaced in AppData is picked up.
Ticket* PaymentsBlock::job() const { return findJob(id_); }

QWidget* PaymentsBlock::rowFor(const Payment& p, bool removable) {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("paymentRow"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 4, 0, 4);
  l->setSpacing(12);
  l->addWidget(theme::iconLabel(kPaymentsIcon, 22, meaning::kGreen, row));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* paid = makeLabel(money(p.amount) + QStringLiteral("  ·  ") + p.method, 14, 600, false, row);
  paid->setWordWrap(true);
  texts->addWidget(paid);
  QString sub = day(p.time);
  if (!p.by.isEmpty()) sub += QStringLiteral("  ·  ") + p.by;
  texts->addWidget(makeLabel(sub, 12, 400, true, row));
  l->addLayout(texts, 1);
  if (removable) {
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removePayment"));
    remove->setIcon(theme::icon(icons::kClose, theme::kMuted, 20));
    remove->setToolTip(QStringLiteral("Remove payment"));
    // Captures the id by value. The Payment behind `p` may be erased or moved before the button is
    // pressed.
    const QString pid = p.id;
    connect(remove, &QToolButton::clicked, this, [this, pid] {
      // Finds the job again at click time. If the job has gone, the click does nothing.
      Ticket* t = job();
      if (!t) return;
      removePayment(*t, AppData::i().shop, pid);
      AppData::i().save();
      refresh();
      Q_EMIT changed();
    });
    l->addWidget(remove);
  }
  return row;
}

void PaymentsBlock::refresh() {
  const Ticket* t = job();
  if (!t) return;
  const Shop& shop = AppData::i().shop;
  // A row shows one payment for good; the remove buttons go with the stage.
  const bool removable = t->stage != QLatin1String("closed");
  // syncRows keeps existing rows by id, so they never gain or lose a remove button on their own.
  // Clearing every row when removability flips forces each row to be rebuilt with the new setting.
  if (removable != removable_) {
    syncRows(rows_, rowWidgets_, {}, {});
    removable_ = removable;
  }
  QStringList keys;
  for (const Payment& p : t->payments) keys << p.id;
  // The factory is called for ids that have no row yet, and it builds that payment's row.
  syncRows(rows_, rowWidgets_, keys, [&](const QString& pid) -> QWidget* {
    for (const Payment& p : t->payments)
      if (p.id == pid) return rowFor(p, removable);
    return nullptr;
  });
  // Each remove button says which payment it removes, by its place in the list as it is now.
  for (qsizetype i = 0; i < t->payments.size(); ++i)
    if (QWidget* row = rowWidgets_.value(t->payments[i].id))
      if (auto* remove = row->findChild<QToolButton*>(QStringLiteral("removePayment")))
        remove->setAccessibleName(QStringLiteral("Remove payment %1: %2 %3")
                                      .arg(i + 1)
                                      .arg(money(t->payments[i].amount), t->payments[i].method)
                                      .trimmed());

  // "Marked paid" applies only to a job flagged paid with no recorded payments, as happens when
  // the flag is set elsewhere.
  const bool marked = t->payments.isEmpty() && t->paid;
  marked_->setVisible(marked);
  if (marked)
    marked_->setText(
        QStringLiteral("Marked paid") +
        (t->payMethod.isEmpty() ? QString() : QStringLiteral(" (") + t->payMethod + u')'));
  const PayStatus s = payStatus(*t, shop);
  status_->setText(s.text);
  // A payment taken, or lines changed elsewhere: the balance is told once it settles.
  announceFigure(this, QStringLiteral("balance:") + t->id, s.text.simplified());
  // Yellow marks an overpaid job and green one settled exactly. Otherwise the style is cleared
  // back to the default.
  status_->setStyleSheet(s.settled
                             ? QStringLiteral("color: %1;")
                                   .arg(theme::css(s.over ? meaning::kYellow : meaning::kGreen))
                             : QString());
  take_->setVisible(s.canTake);
}

QCoro::Task<> PaymentsBlock::takePayment() {
  const Ticket* t = job();
  // taking_ stops a second dialog from opening while one is already waiting.
  if (!t || taking_) co_return;
  // Copied because `this` may be destroyed while the dialog is open.
  const QString id = id_;
  const double due = balanceDue(*t, AppData::i().shop);
  struct Choice {
    double amount = 0;
    QString method = QStringLiteral("Card");
  };
  // Shared so that the amount field and each chip's lambda all write to one Choice, which lives as
  // long as any of those lambdas.
  auto choice = std::make_shared<Choice>();
  // A credit or settled balance starts the amount at 0 rather than at a negative figure.
  choice->amount = due > 0 ? due : 0;

  auto* d = new AppDialog(this, QStringLiteral("takePaymentDialog"),
                          QStringLiteral("Take a payment"), true);
  auto* balance = makeLabel(QStringLiteral("Balance due ") + money(due), 16, 800, false, d);
  balance->setObjectName(QStringLiteral("dialogBalance"));
  balance->setWordWrap(true);
  d->content()->addWidget(balance);
  auto* amount = new NumField(
      QStringLiteral("Amount"), choice->amount, [choice](double v) { choice->amount = v; },
      keyedNumber(QString(), QStringLiteral("$")), d);
  amount->setObjectName(QStringLiteral("amount"));
  d->content()->addWidget(amount);
  auto* chips = new QWidget(d);
  auto* flow = new FlowLayout(chips, 6, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  QList<QPushButton*> all;
  for (const QString& m : paymentMethods()) {
    auto* chip = makeChip(m, 0, chips);
    chip->setObjectName(QStringLiteral("method"));
    flow->addWidget(chip);
    all << chip;
  }
  choiceOfOne(all, QStringLiteral("Payment method"));
  // Redraws every chip as selected or not by comparing its text with the chosen method.
  const auto show = [all, choice] {
    for (QPushButton* c : all) setChipSelected(c, c->text() == choice->method);
  };
  for (QPushButton* c : all)
    connect(c, &QPushButton::clicked, d, [c, choice, show] {
      choice->method = c->text();
      show();
    });
  show();
  d->content()->addWidget(chips);
  addAnswers(
      d, {QStringLiteral("Cancel"), QStringLiteral("cancel"), [] { return QVariant(false); }},
      {QStringLiteral("Record payment"), QStringLiteral("record"), [] { return QVariant(true); },
       // An amount refused as the field was left (by this press) records nothing: the field
       // shows the amount it went back to, and the next press records that.
       [amount] { return !amount->takeRefusal(); }});

  d->keepTypedWork(QStringLiteral("Discard this payment?"));
  // Everything after the co_await goes through `self`, because the block may be deleted while the
  // dialog is up.
  QPointer<PaymentsBlock> self = this;
  taking_ = true;
  const QVariant answer = co_await d->ask();
  if (self) self->taking_ = false;
  // Cancel answers false, and any other close that gives no true answer also records nothing.
  if (!answer.toBool()) co_return;
  // The job as it stands now: a cloud change may have replaced it while the dialog was open.
  Ticket* live = findJob(id);
  if (!live) co_return;
  // With no signed-in user, the payment is recorded with an empty `by`.
  const auto& me = AppData::i().me;
  if (!recordPayment(*live, AppData::i().shop, choice->method, choice->amount,
                     me ? me->name : QString())) {
    if (self)
      showMessage(self, QStringLiteral("Nothing recorded: enter an amount of at least $0.01."));
    co_return;
  }
  // The job itself changed, so AppData is saved even if the block has gone.
  AppData::i().save();
  if (!self) co_return;
  self->refresh();
  Q_EMIT self->changed();
}
