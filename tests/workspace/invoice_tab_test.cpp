#include "app/workspace/invoice_tab.h"

#include <gtest/gtest.h>

#include "app/records/money.h"
#include "app/workspace/payments.h"
#include "app/workspace/signature_pad.h"
#include "tests/workspace/money_tabs_fixture.h"

namespace {

class InvoiceTabTest : public TabTest {
 protected:
  QWidget* card(InvoiceTab* t, const QString& lineId) {
    for (QWidget* c : t->findChildren<QWidget*>(QStringLiteral("invoiceLine")))
      if (c->property("lineId").toString() == lineId && shown(c)) return c;
    return nullptr;
  }
  QString row(InvoiceTab* t, const QString& name) {
    QWidget* r = t->findChild<QWidget*>(name);
    if (!shown(r)) return QStringLiteral("<hidden>");
    return text(r, "label") + QStringLiteral(" = ") + text(r, "amount");
  }
  static QString fileName(PdfButtons* b) { return b->property("fileName").toString(); }
};

TEST_F(InvoiceTabTest, AssigningTheNumberNamesTheInvoice) {
  job().ro = "";
  job().vehicle = "2016 Ford F-150 / XLT";
  AppData::i().shop.nextInvoice = 1001;
  auto* t = tab<InvoiceTab>();
  auto* assign = t->findChild<QPushButton*>("assignInvoice");
  EXPECT_EQ(text(t->findChild<QWidget*>("invoiceHead"), "sectionTitle"), "Invoice ");
  EXPECT_EQ(assign->text(), "Assign invoice number 1001");
  EXPECT_EQ(fileName(t->invoiceButtons()), "Invoice-2016-Ford-F-150-XLT.pdf");
  EXPECT_EQ(fileName(t->roButtons()), "RO-2016-Ford-F-150-XLT.pdf");

  click(assign);
  EXPECT_EQ(job().invoiceNo, 1001);
  EXPECT_EQ(AppData::i().shop.nextInvoice, 1002);
  EXPECT_EQ(text(t->findChild<QWidget*>("invoiceHead"), "sectionTitle"), "Invoice No. 1001");
  EXPECT_FALSE(shown(assign));
  EXPECT_EQ(fileName(t->invoiceButtons()), "Invoice-1001.pdf");
  EXPECT_TRUE(AppData::i().savePending());

  // a typed RO goes into the file name in its safe form
  job().ro = "A/7";
  t->refresh();
  EXPECT_EQ(fileName(t->roButtons()), "RO-A-7.pdf");
}

TEST_F(InvoiceTabTest, TotalsWithSuppliesCapTaxAndDiscount) {
  Shop& shop = AppData::i().shop;
  shop.suppliesPct = 10;
  shop.suppliesCap = 15;
  shop.partsTax = 8;
  shop.laborTax = 0;
  job().lines = {Line("labor", "l", "Brakes", "", 2, 100), Line("part", "p", "Pads", "", 2, 50.5)};
  auto* t = tab<InvoiceTab>();
  EXPECT_EQ(row(t, "rowLabor"), "Labor = $200.00");
  EXPECT_EQ(row(t, "rowParts"), "Parts = $101.00");
  EXPECT_EQ(row(t, "rowSublet"), "<hidden>");
  EXPECT_EQ(row(t, "rowFees"), "<hidden>");
  EXPECT_EQ(row(t, "rowSupplies"), "Shop supplies (10% of labor) = $15.00");  // 20 capped at 15
  EXPECT_EQ(row(t, "rowTax"), "Tax = $8.08");
  EXPECT_EQ(row(t, "rowDiscount"), "<hidden>");
  EXPECT_EQ(row(t, "rowTotal"), "Total = $324.08");
  EXPECT_EQ(t->pickupCard()->property("amount").toDouble(), 324.08);

  // a discount lowers the total and the pickup amount at once
  type(t, "discount", "25");
  EXPECT_EQ(job().discount, 25);
  EXPECT_EQ(row(t, "rowDiscount"), "Discount = -$25.00");
  EXPECT_EQ(row(t, "rowTotal"), "Total = $299.08");
  EXPECT_EQ(t->pickupCard()->property("amount").toDouble(), 299.08);

  // sublet and fees show once they hold money; the supplies label follows the percent
  job().lines << Line("sublet", "s", "Glass", "", 1, 80) << Line("fee", "f", "Disposal", "", 1, 5);
  struct Case {
    double pct;
    QString label;
  };
  for (const Case& c :
       {Case{0, "Shop supplies = $0.00"}, Case{7.5, "Shop supplies (7.5% of labor) = $15.00"}}) {
    shop.suppliesPct = c.pct;
    t->refresh();
    EXPECT_EQ(row(t, "rowSupplies"), c.label);
  }
  EXPECT_EQ(row(t, "rowSublet"), "Sublet = $80.00");
  EXPECT_EQ(row(t, "rowFees"), "Fees = $5.00");
}

TEST_F(InvoiceTabTest, LineCardsEditKindQuantityAndPrice) {
  AppData::i().shop.laborRate = 0;
  job().lines = {Line("part", "p", "Rotor", "R-9", 2, 60)};
  auto* t = tab<InvoiceTab>();
  QWidget* c = card(t, "p");
  EXPECT_EQ(text(c, "lineTotal"), "$120.00");
  EXPECT_TRUE(shown(c->findChild<Field*>("partNo")));

  // a part changed to a fee hides the part number but keeps it; back again it shows
  auto* kind = c->findChild<QComboBox*>("kind");
  kind->setCurrentIndex(kind->findData("fee"));
  Q_EMIT kind->activated(kind->currentIndex());
  EXPECT_EQ(job().lines[0].kind, "fee");
  EXPECT_FALSE(shown(c->findChild<Field*>("partNo")));
  EXPECT_EQ(job().lines[0].partNo, "R-9");
  kind->setCurrentIndex(kind->findData("labor"));
  Q_EMIT kind->activated(kind->currentIndex());
  EXPECT_EQ(text(c->findChild<NumField*>("qty"), "label"), "Hours (e.g. 1.5)");
  EXPECT_EQ(text(c->findChild<NumField*>("price"), "label"), "Rate");

  // a labour line cleared to 0 takes the shop rate back with its next hours, and shows it
  AppData::i().shop.laborRate = 150;
  type(c, "price", "");
  EXPECT_EQ(job().lines[0].price, 0);
  type(c, "qty", "1.5");
  EXPECT_EQ(job().lines[0].price, 150);
  EXPECT_EQ(fieldText(c, "price"), "150.00");
  EXPECT_EQ(text(c, "lineTotal"), "$225.00");

  click(c->findChild<QToolButton*>("deleteLine"));
  QTest::qWait(1);
  EXPECT_TRUE(job().lines.isEmpty());
  EXPECT_EQ(card(t, "p"), nullptr);
}

TEST_F(InvoiceTabTest, ManagerSetsTheRateAndEveryOpenJobsLaborFillsIn) {
  Ticket other(QStringLiteral("job2"));
  other.lines = {Line("labor", "o", "Diag", "", 1, 0)};
  Ticket closed(QStringLiteral("job3"));
  closed.stage = "closed";
  closed.lines = {Line("labor", "c", "Old", "", 1, 0)};
  AppData::i().tickets << other << closed;
  AppData::i().me = user("Max", "manager");
  auto* t = tab<InvoiceTab>();
  EXPECT_TRUE(shown(t->findChild<QWidget*>("rateHere")));
  EXPECT_FALSE(shown(t->findChild<QLabel*>("noRate")));

  click(t->findChild<QPushButton*>("add_labor"));  // priced at the rate of 0
  ASSERT_EQ(job().lines.size(), 1);
  EXPECT_EQ(job().lines[0].price, 0);

  // nothing or a negative rate leaves the entry
  for (const QString& bad : {QStringLiteral(""), QStringLiteral("-5")}) {
    type(t, "rateHere", bad);
    click(t->findChild<QPushButton*>("saveRate"));
    EXPECT_EQ(AppData::i().shop.laborRate, 0);
    EXPECT_TRUE(shown(t->findChild<QWidget*>("rateHere")));
  }
  type(t, "rateHere", "125");
  EXPECT_EQ(AppData::i().shop.laborRate, 0);  // typing alone changes nothing
  click(t->findChild<QPushButton*>("saveRate"));
  EXPECT_EQ(AppData::i().shop.laborRate, 125);
  EXPECT_EQ(job().lines[0].price, 125);
  EXPECT_EQ(fieldText(card(t, job().lines[0].id), "price"), "125.00");  // shown at once
  EXPECT_EQ(AppData::i().tickets[1].lines[0].price, 125);
  EXPECT_EQ(AppData::i().tickets[2].lines[0].price, 0);  // checked out: untouched
  EXPECT_FALSE(shown(t->findChild<QWidget*>("rateHere")));
  EXPECT_EQ(text(t, "rateText"),
            "Labor fills in at the shop rate of $125.00 an hour (hours x rate).");

  // a new tab fills the rate into unpriced labour as it opens; a non-manager is told to ask
  AppData::i().shop.laborRate = 0;
  AppData::i().me = user("Tia", "tech");
  delete t;
  t = tab<InvoiceTab>();
  EXPECT_TRUE(shown(t->findChild<QLabel*>("noRate")));
  EXPECT_FALSE(shown(t->findChild<QWidget*>("rateHere")));
  job().lines[0].price = 0;
  AppData::i().shop.laborRate = 90;
  delete t;
  t = tab<InvoiceTab>();
  EXPECT_EQ(job().lines[0].price, 90);
}

TEST_F(InvoiceTabTest, EstimateApprovalCountsApprovedJobsOnly) {
  AppData::i().shop.laborRate = 100;
  Rec approved(QStringLiteral("Brakes"), QStringLiteral("Pads"), QStringLiteral("now"));
  approved.status = "approved";
  approved.hours = 1.5;
  approved.partsPrice = 80;
  Rec lump = approved;
  lump.id = newId();
  lump.hours = 0;
  lump.partsPrice = 0;
  lump.est = 45;  // no hours and no parts: its estimate
  Rec open = approved;
  open.id = newId();
  open.status = "open";
  Rec declined = approved;
  declined.id = newId();
  declined.status = "declined";
  job().recs = {approved, lump, open, declined};
  auto* t = tab<InvoiceTab>();
  EXPECT_EQ(t->estimateCard()->property("amount").toDouble(), 275);
  EXPECT_EQ(t->estimateCard()->objectName(), "estimateAuth");

  // Invoiced, then the shop's rate goes up: the card asks for what the bill holds.
  invoiceFromRecs(job(), AppData::i().shop);
  AppData::i().shop.laborRate = 110;
  delete t;
  t = tab<InvoiceTab>();
  EXPECT_EQ(t->estimateCard()->property("amount").toDouble(), 275);
  // The estimate billed as one sum shows no hours; the approved job's hours stay hours.
  QWidget* flat = card(t, "rec_" + lump.id + "_l");
  ASSERT_TRUE(flat);
  EXPECT_EQ(text(flat->findChild<NumField*>("qty"), "label"), "Qty");
  EXPECT_EQ(text(flat->findChild<NumField*>("price"), "label"), "Price each");
  EXPECT_EQ(flat->findChild<NumField*>("qty")->input()->accessibleName().section(',', 0, 0), "Qty");
  QWidget* hours = card(t, "rec_" + approved.id + "_l");
  EXPECT_EQ(text(hours->findChild<NumField*>("qty"), "label"), "Hours (e.g. 1.5)");
}

// The paid state follows the totals: a line or a discount that changes the total also changes
// whether the job counts as paid.
TEST_F(InvoiceTabTest, PaidStateFollowsLinesAndDiscount) {
  job().lines = {Line("labor", "l", "Brakes", "", 1, 100)};
  job().payments = {Payment("Card", 100)};
  job().paid = true;
  job().payMethod = "Card";
  auto* t = tab<InvoiceTab>();
  EXPECT_EQ(t->payments()->statusLabel()->text(), "Paid in full");

  click(t->findChild<QPushButton*>("add_fee"));
  type(card(t, job().lines[1].id), "price", "10");
  EXPECT_FALSE(job().paid);
  EXPECT_EQ(t->payments()->statusLabel()->text(), "Paid $100.00  ·  Balance $10.00");
  EXPECT_TRUE(shown(t->payments()->takeButton()));

  type(t, "discount", "10");
  EXPECT_TRUE(job().paid);
  EXPECT_EQ(t->payments()->statusLabel()->text(), "Paid in full");
  EXPECT_EQ(job().payMethod, "Card");

  // lines rebuilt from the recommended jobs move it too
  Rec r(QStringLiteral("Brakes"), QStringLiteral("Rotors"), QStringLiteral("now"));
  r.status = "approved";
  r.est = 200;
  job().recs = {r};
  invoiceFromRecs(job(), AppData::i().shop);
  EXPECT_FALSE(job().paid);
}

// A line edit that makes the total before the discount a credit takes the discount off at that
// key, before the field is left: the field, the store and the message together. The credit is
// money owed to the customer, not a balance to take.
TEST_F(InvoiceTabTest, ALineEditIntoACreditTakesTheDiscountOffAtOnce) {
  job().lines = {Line("fee", "f1", "Diagnosis fee", "", 1, 20),
                 Line("fee", "f2", "Core return", "", 1, -10)};
  job().discount = 5;
  auto* t = tab<InvoiceTab>();
  EXPECT_EQ(row(t, "rowDiscount"), "Discount = -$5.00");
  EXPECT_EQ(row(t, "rowTotal"), "Total = $5.00");

  QLineEdit* price = card(t, "f2")->findChild<NumField*>("price")->input();
  type(price, "-28.35");
  EXPECT_TRUE(price->hasFocus());  // still typing
  EXPECT_EQ(job().discount, 0);
  EXPECT_TRUE(AppData::i().savePending());
  EXPECT_EQ(t->findChild<NumField*>("discount")->input()->text(), "");
  EXPECT_EQ(currentMessage(t),
            "The discount was taken off: the total before it is a credit (-$8.35).");
  EXPECT_EQ(row(t, "rowDiscount"), "<hidden>");
  EXPECT_EQ(row(t, "rowTotal"), "Total = -$8.35");
  EXPECT_EQ(t->payments()->statusLabel()->text(), "Credit $8.35");
  EXPECT_FALSE(shown(t->payments()->takeButton()));
  EXPECT_EQ(price->text(), "-28.35");  // the typed text stays as typed

  // No discount comes back when the line is a charge again.
  type(price, "10");
  EXPECT_EQ(job().discount, 0);
  EXPECT_EQ(t->payments()->statusLabel()->text(), "Balance due $30.00");
}

}  // namespace
