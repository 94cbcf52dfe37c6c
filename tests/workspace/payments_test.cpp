#include "app/workspace/payments.h"

#include <gtest/gtest.h>

#include "app/records/money.h"
#include "app/workspace/invoice_tab.h"
#include "tests/workspace/money_tabs_fixture.h"

namespace {

class PaymentsTest : public TabTest {
 protected:
  // Presses "Take payment", fills the dialog and answers it; returns the dialog's balance text.
  // The amount "keep" leaves the amount the dialog starts with.
  QString pay(InvoiceTab* t, const QString& amount, const QString& method,
              const QString& answer = QStringLiteral("record")) {
    click(t->payments()->takeButton());
    QDialog* d = waitDialog("takePaymentDialog");
    if (!d) return QStringLiteral("<no dialog>");
    const QString balance = text(d, "dialogBalance");
    lastAmount = fieldText(d, "amount");
    if (amount != QLatin1String("keep")) type(d, "amount", amount);
    if (!method.isEmpty())
      for (QPushButton* chip : d->findChildren<QPushButton*>("method"))
        if (chip->text() == method) click(chip);
    for (QPushButton* chip : d->findChildren<QPushButton*>("method"))
      if (chip->isChecked()) lastMethod = chip->text();
    click(d->findChild<QPushButton*>(answer));
    (void)QTest::qWaitFor([] { return !dialogOpen("takePaymentDialog"); }, 2000);
    QTest::qWait(1);
    return balance;
  }
  QString status(InvoiceTab* t) { return t->payments()->statusLabel()->text(); }
  bool offered(InvoiceTab* t) { return shown(t->payments()->takeButton()); }

  QString lastAmount, lastMethod;
};

// The whole road: the invoice is built from the recommended jobs as the inspect tab does, then
// paid in two methods through the real tab and its dialog.
TEST_F(PaymentsTest, InvoiceFromRecommendedJobsIsPaidThroughTheTab) {
  AppData::i().shop.laborRate = 100;
  AppData::i().me = user("Ava", "advisor");
  Rec pads(QStringLiteral("Brakes"), QStringLiteral("Front pads"), QStringLiteral("now"));
  pads.status = "approved";
  pads.hours = 1;
  pads.parts = {Line("part", "x", "Pads", "P-1", 1, 60)};
  Rec wipers(QStringLiteral("Wipers"), QStringLiteral("Wiper blades"), QStringLiteral("later"));
  wipers.status = "declined";
  wipers.hours = 0.3;
  job().recs = {pads, wipers};
  invoiceFromRecs(job(), AppData::i().shop);
  auto* t = tab<InvoiceTab>();
  ASSERT_EQ(t->findChildren<QWidget*>("invoiceLine").size(), 2);  // the declined job stays off
  EXPECT_EQ(status(t), "Balance due $160.00");
  ASSERT_TRUE(offered(t));

  EXPECT_EQ(pay(t, "40", "Cash"), "Balance due $160.00");
  EXPECT_EQ(lastAmount, "160.00");  // the dialog starts at the balance with "Card"
  EXPECT_EQ(status(t), "Paid $40.00  ·  Balance $120.00");
  ASSERT_EQ(job().payments.size(), 1);
  EXPECT_EQ(job().payments[0].by, "Ava");
  EXPECT_EQ(job().payments[0].method, "Cash");
  EXPECT_FALSE(job().paid);

  pay(t, "keep", "");  // the rest, by card
  EXPECT_EQ(lastMethod, "Card");
  EXPECT_EQ(job().payments[1].amount, 120);
  EXPECT_TRUE(job().paid);
  EXPECT_EQ(job().payMethod, "Cash + Card");
  EXPECT_EQ(status(t), "Paid in full");
  EXPECT_FALSE(offered(t));
  EXPECT_EQ(t->findChildren<QWidget*>("paymentRow").size(), 2);
  EXPECT_TRUE(AppData::i().savePending());

  // removing one recomputes from the other; removing the last clears the paid state
  auto rows = [&] {
    QList<QWidget*> out;
    for (QWidget* r : t->findChildren<QWidget*>("paymentRow"))
      if (shown(r)) out << r;
    return out;
  };
  // Each remove button says which payment it removes.
  auto removeName = [&](int row) {
    return rows()[row]->findChild<QToolButton*>("removePayment")->accessibleName();
  };
  EXPECT_EQ(removeName(0), "Remove payment 1: $40.00 Cash");
  EXPECT_EQ(removeName(1), "Remove payment 2: $120.00 Card");
  click(rows()[1]->findChild<QToolButton*>("removePayment"));
  QTest::qWait(1);
  EXPECT_EQ(job().payMethod, "Cash");
  EXPECT_FALSE(job().paid);
  EXPECT_EQ(status(t), "Paid $40.00  ·  Balance $120.00");
  click(rows()[0]->findChild<QToolButton*>("removePayment"));
  QTest::qWait(1);
  EXPECT_FALSE(job().paid);
  EXPECT_EQ(job().payMethod, "");
  EXPECT_EQ(status(t), "Balance due $160.00");
  EXPECT_TRUE(rows().isEmpty());

  // The rows left after a removal are numbered as the list is now.
  pay(t, "40", "Cash");
  pay(t, "keep", "");
  click(rows()[0]->findChild<QToolButton*>("removePayment"));
  QTest::qWait(1);
  ASSERT_EQ(rows().size(), 1);
  EXPECT_EQ(removeName(0), "Remove payment 1: $120.00 Card");
}

TEST_F(PaymentsTest, AmountsAreRoundedToCentsAndNothingIsRecordedForZeroOrCancel) {
  job().lines = {Line("fee", "f", "Diag", "", 1, 100)};
  auto* t = tab<InvoiceTab>();
  struct Case {
    QString typed, answer;
    int payments;
    double stored;
  };
  const Case cases[] = {
      {"12.125", "record", 1, 12.13},  // halves away from zero
      {"33.334", "record", 2, 33.33},
      {"", "record", 2, 0},  // cleared to 0: no refunds here
      {"20", "cancel", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " " + c.answer.toStdString());
    pay(t, c.typed, "Check", c.answer);
    ASSERT_EQ(job().payments.size(), c.payments);
    if (c.stored > 0) EXPECT_EQ(job().payments.last().amount, c.stored);
  }
  EXPECT_FALSE(job().paid);
  EXPECT_EQ(job().payMethod, "Check");
  EXPECT_EQ(status(t), "Paid $45.46  ·  Balance $54.54");
}

TEST(PayStatus, BalanceEdges) {
  Shop shop;
  Ticket t;
  t.lines = {Line("fee", "f", "Diag", "", 1, 100)};
  struct Case {
    const char* name;
    QList<Payment> payments;
    bool paid;
    QString text;
    bool canTake;
  };
  const Case cases[] = {
      {"nothing paid", {}, false, "Balance due $100.00", true},
      {"one cent left", {Payment("Card", 99.99)}, false, "Paid $99.99  ·  Balance $0.01", true},
      {"overpaid", {Payment("Cash", 120)}, false, "Paid in full  ·  Overpaid $20.00", false},
      {"marked paid, no payments", {}, true, "Paid in full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.payments = c.payments;
    t.paid = c.paid;
    const PayStatus s = payStatus(t, shop);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.canTake, c.canTake);
  }
  EXPECT_EQ(balanceDue(t, shop), 0);
  // a checked-out job with a balance still takes payments, and one paid in full none
  t.paid = false;
  t.stage = "closed";
  EXPECT_TRUE(payStatus(t, shop).canTake);
  t.payments = {Payment("Cash", 100)};
  EXPECT_FALSE(payStatus(t, shop).canTake);
  t.payments.clear();
  // with a total of 0 nothing is due and nothing counts as paid
  Ticket empty;
  EXPECT_EQ(payStatus(empty, shop).text, "Balance due $0.00");
  EXPECT_FALSE(payStatus(empty, shop).canTake);
}

TEST_F(PaymentsTest, OverpaymentAndMarkedPaidShowSettled) {
  job().lines = {Line("fee", "f", "Diag", "", 1, 100)};
  job().paid = true;
  job().payMethod = "Fleet account";
  auto* t = tab<InvoiceTab>();
  EXPECT_EQ(text(t, "markedPaid"), "Marked paid (Fleet account)");
  EXPECT_TRUE(shown(t->findChild<QLabel*>("markedPaid")));
  EXPECT_FALSE(offered(t));

  job().paid = false;
  job().payMethod.clear();
  t->refresh();
  pay(t, "150", "Other");
  EXPECT_TRUE(job().paid);
  EXPECT_EQ(balanceDue(job(), AppData::i().shop), -50);
  EXPECT_EQ(status(t), "Paid in full  ·  Overpaid $50.00");
  EXPECT_FALSE(offered(t));
  EXPECT_FALSE(shown(t->findChild<QLabel*>("markedPaid")));
}

}  // namespace
