#include "app/records/money.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "app/records/workflow.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

DateTime at(int hour, int minute, int second, int micro = 0) {
  return DateTime{2026, 3, 2, hour, minute, second, micro, false};
}

Line line(const QString& kind, double qty, double price, const QString& id = {}) {
  return Line(kind, id, QStringLiteral("desc"), QString(), qty, price);
}

// The worked example: 1.5 h at 100, two parts at 24.99, supplies 10 % capped at 10, parts tax
// 8.25 %, discount 5.
struct ExampleJob : ::testing::Test {
  ExampleJob() {
    ticket.lines = {line("labor", 1.5, 100), line("part", 2, 24.99)};
    ticket.discount = 5;
    shop.suppliesPct = 10;
    shop.suppliesCap = 10;
    shop.partsTax = 8.25;
  }
  Ticket ticket;
  Shop shop;
};

TEST(Cents, RoundsTheDoubleProductHalfAwayFromZero) {
  const struct {
    double in, out;
  } cases[] = {
      {1.005, 1.0},  // 1.005 * 100 is 100.49999999999999
      {0.125, 0.13},   {-0.125, -0.13}, {0.025, 0.03}, {-0.025, -0.03},
      {4.12335, 4.12}, {209.1, 209.1},  {0.0, 0.0},    {12.344999, 12.34},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cents(c.in), c.out) << c.in;
}

TEST(Cents, IsDefinedForEveryFiniteInputAndSafeForTheRest) {
  EXPECT_EQ(cents(1e300), 1e300);
  EXPECT_EQ(cents(DBL_MAX), DBL_MAX);
  EXPECT_EQ(cents(-DBL_MAX), -DBL_MAX);
  EXPECT_EQ(cents(9007199254740993.0), 9007199254740993.0);
  EXPECT_EQ(cents(DBL_MIN), 0.0);
  EXPECT_EQ(cents(kNaN), 0.0);
  EXPECT_EQ(cents(kInf), 0.0);
  EXPECT_EQ(cents(-kInf), 0.0);
}

TEST(Money, FormatsDollarsWithSeparatorsAndTwoDecimals) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {1234567.891, "$1,234,567.89"},
      {-1234.5, "-$1,234.50"},
      {0, "$0.00"},
      {-0.0, "$0.00"},
      {-0.004, "$0.00"},  // no debt of nothing
      {-0.005, "-$0.01"},
      {0.125, "$0.13"},  // an exact half rounds up (printf would give 0.12)
      {1.005, "$1.00"},  // the double is just below the half
      {999.995, "$1,000.00"},
      {999, "$999.00"},
      {1000, "$1,000.00"},
      {100000, "$100,000.00"},
      {1e20, "$100,000,000,000,000,000,000.00"},
      {kNaN, "$0.00"},
      {kInf, "$0.00"},
      {-kInf, "$0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(money(c.in), QString::fromLatin1(c.out)) << c.in;
  EXPECT_EQ(money(DBL_MAX).size(), 1 + 309 + 102 + 3);  // digits, commas, ".00"
}

TEST(FixedText, RoundsExactHalvesAwayFromZero) {
  const struct {
    double in;
    int decimals;
    const char* out;
  } cases[] = {
      {2.5, 0, "3"},      {-2.5, 0, "-3"},        {0.5, 0, "1"},
      {99.5, 0, "100"},   {1.25, 1, "1.3"},       {-1.25, 1, "-1.3"},
      {0.625, 2, "0.63"}, {0.045, 2, "0.04"},     {9.995, 2, "9.99"},
      {1.5, 2, "1.50"},   {0, 1, "0.0"},          {5e-324, 2, "0.00"},
      {-0.04, 1, "-0.0"}, {12.3456, 3, "12.346"}, {1e16, 0, "10000000000000000"},
      {kNaN, 2, "0.00"},  {0.5, -3, "1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fixedText(c.in, c.decimals), QString::fromLatin1(c.out)) << c.in << " " << c.decimals;
}

TEST_F(ExampleJob, Totals) {
  const Totals t = totals(ticket, shop);
  EXPECT_DOUBLE_EQ(t.labor, 150);
  EXPECT_DOUBLE_EQ(t.parts, 49.98);
  EXPECT_DOUBLE_EQ(t.sublet, 0);
  EXPECT_DOUBLE_EQ(t.fees, 0);
  EXPECT_DOUBLE_EQ(t.supplies, 10);
  EXPECT_DOUBLE_EQ(t.tax, 4.12);
  EXPECT_DOUBLE_EQ(t.discount, 5);
  EXPECT_DOUBLE_EQ(t.total, 209.1);

  shop.suppliesCap = 0;
  EXPECT_DOUBLE_EQ(totals(ticket, shop).supplies, 15);
  EXPECT_DOUBLE_EQ(totals(ticket, shop).total, 214.1);
}

TEST(Totals, KindsSubletFeesLaborTaxAndUnknownKinds) {
  Ticket t;
  Shop shop;
  shop.laborTax = 10;
  t.lines = {line("labor", 1, 100), line("sublet", 1, 40), line("fee", 2, 2.5),
             line("misc", 1, 1000)};
  const Totals got = totals(t, shop);
  EXPECT_DOUBLE_EQ(got.sublet, 40);
  EXPECT_DOUBLE_EQ(got.fees, 5);
  EXPECT_DOUBLE_EQ(got.tax, 10);  // sublet and fees are not taxed
  EXPECT_DOUBLE_EQ(got.total, 155);

  const Totals empty = totals(Ticket(), Shop());
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(money(empty.total), "$0.00");
}

// The discount applied stays between 0 and the total before it, so neither a negative discount
// nor lines removed after it can raise the bill or take it below zero.
TEST(Totals, DiscountIsHeldBetweenZeroAndTheTotalBeforeIt) {
  const struct {
    const char* name;
    double stored;
    double partPrice;  // one part line, no tax
    double applied, total, balance;
    bool fits;  // fitDiscount leaves the stored discount as it is
  } cases[] = {
      {"fitting", 5, 10.89, 5, 5.89, 5.89, true},
      {"whole total", 10.89, 10.89, 10.89, 0, 0, true},
      {"negative", -50, 10.89, 0, 10.89, 10.89, false},
      {"above the total", 50, 10.89, 10.89, 0, 0, false},
      {"line removed", 10.89, 0, 0, 0, 0, false},
      {"credit line", 5, -20, 0, -20, -20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ticket t;
    if (c.partPrice != 0) t.lines = {line("part", 1, c.partPrice)};
    t.discount = c.stored;
    const Totals got = totals(t, Shop());
    EXPECT_DOUBLE_EQ(got.discount, c.applied);
    EXPECT_DOUBLE_EQ(got.total, c.total);
    EXPECT_DOUBLE_EQ(balanceDue(t, Shop()), c.balance);
    EXPECT_EQ(fitDiscount(t, Shop()), !c.fits);
    EXPECT_DOUBLE_EQ(t.discount, c.fits ? c.stored : c.applied);
    EXPECT_FALSE(fitDiscount(t, Shop()));
  }
}

// A discount typed for a $100 fee: the refusals, after payments or on a credit.
TEST(Discount, RefusedBelowZeroAboveTheTotalOrBelowWhatIsPaid) {
  const struct {
    const char* name;
    double fee;
    QList<double> payments;
    double had;  // the discount when the edit began
    double typed;
    const char* refusal;  // empty: may be stored
  } cases[] = {
      {"fits", 100, {}, 0, 25, ""},
      {"whole total", 100, {}, 0, 100, ""},
      {"negative", 100, {}, 0, -5, "The discount can't be less than $0.00."},
      {"above the total",
       100,
       {},
       0,
       150,
       "The discount can't be more than the total before it ($100.00)."},
      {"payment then discount",
       100,
       {40},
       0,
       100,
       "$40.00 is already paid, so the discount can be at most $60.00."},
      {"payment then the most allowed", 100, {40}, 0, 60, ""},
      {"a cent too many",
       100,
       {40},
       0,
       60.01,
       "$40.00 is already paid, so the discount can be at most $60.00."},
      {"paid in full, discount after",
       100,
       {60, 40},
       0,
       1,
       "$100.00 is already paid, so the discount can be at most $0.00."},
      {"back down to the discount it had", 100, {90}, 20, 15, ""},
      {"overpaid: no discount is always fine", 100, {150}, 0, 0, ""},
      {"credit",
       -8.35,
       {},
       0,
       5,
       "There is nothing to discount: the total before it is a credit (-$8.35)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ticket t;
    t.lines = {line("fee", 1, c.fee)};
    for (double a : c.payments) t.payments.append(Payment("Cash", a));
    t.discount = c.had;
    EXPECT_EQ(discountRefusal(t, Shop(), c.typed, c.had), QString::fromUtf8(c.refusal));
  }
}

// A $234.10 job paid in full; its labour line removed: $168.35 is owed back.
TEST(Overpaid, WhatThePaymentsCameToBeyondTheTotal) {
  Ticket t;
  t.lines = {line("labor", 1, 168.35, "l"), line("part", 1, 65.75, "p")};
  t.payments = {Payment("Cash", 100), Payment("Card", 134.10)};
  syncPaid(t, Shop());
  EXPECT_TRUE(t.paid);
  EXPECT_EQ(overpaid(t, Shop()), 0);
  t.lines.removeFirst();
  syncPaid(t, Shop());
  EXPECT_TRUE(t.paid);  // the paid flag keeps its rule
  EXPECT_DOUBLE_EQ(overpaid(t, Shop()), 168.35);
  t.lines.clear();  // nothing left to pay: all of it is owed back
  EXPECT_DOUBLE_EQ(overpaid(t, Shop()), 234.10);
  t.payments.clear();  // marked paid without payments pays exactly the total
  t.paid = true;
  EXPECT_EQ(overpaid(t, Shop()), 0);
}

// Once the job has invoice lines, a recommended job comes to the lines made from it as edited;
// the lines made from no approved job are listed apart, so that everything adds up.
TEST(RecAmount, FollowsTheInvoiceLinesOnceThereAreAny) {
  Shop shop;
  shop.laborRate = 120;
  Rec brakes("Brakes", "Front pads", "now");
  brakes.status = "approved";
  brakes.hours = 1;
  brakes.partsPrice = 80;
  Rec flush("Fluids", "Coolant flush", "soon");  // open
  flush.hours = 0.5;
  Rec wipers("Wipers", "Wiper blades", "later");
  wipers.status = "declined";
  wipers.est = 30;
  Ticket t;
  t.recs = {brakes, flush, wipers};
  EXPECT_DOUBLE_EQ(recAmount(t, brakes, shop), 200);  // the estimate: 1 h at 120 + 80
  EXPECT_TRUE(otherLines(t).isEmpty());

  invoiceFromRecs(t, shop);
  t.lines[0].price = 100;  // the rate typed down on the invoice
  t.lines.append(line("fee", 1, 12.5, "hand"));
  t.recs[0].id.append(QStringLiteral("0"));  // a job whose id only begins like the first's
  t.recs.append(brakes);
  EXPECT_DOUBLE_EQ(recAmount(t, brakes, shop), 180);
  EXPECT_EQ(recAmount(t, t.recs[0], shop), 0);       // approved, but nothing was billed for it
  EXPECT_DOUBLE_EQ(recAmount(t, wipers, shop), 30);  // declined: its estimate
  Rec added("Tires", "Rotate tires", "later");       // open, added after the invoice was built
  added.hours = 0.5;
  EXPECT_DOUBLE_EQ(recAmount(t, added, shop), 50);  // at the rate the job's lines bill
  QStringList other;
  for (const Line& l : otherLines(t)) other << l.id;
  EXPECT_EQ(other, (QStringList{"rec_" + flush.id + "_l", "hand"}));
  EXPECT_DOUBLE_EQ(recAmount(t, brakes, shop) + linesAmount(otherLines(t)),
                   totals(t, shop).labor + totals(t, shop).parts + totals(t, shop).fees);
}

// Work not billed (declined, or open and left off the invoice) is valued at the rate the invoice
// bills recommended work by the hour, else at the shop's rate when the job was invoiced: never at
// a hand-entered line's price, which may be a flat sum, and never moved by a later rate change.
// Every screen and paper asks these two functions, so each case holds for all of them.
TEST(UnbilledWork, ValuedAtTheRateTheJobWasInvoicedAt) {
  struct Case {
    const char* name;
    std::function<void(Ticket&, Shop&)> build;  // at a shop rate of 160, then invoiced
    double rate;                                // jobRate, before and after the rate changes
    double declined;                            // the declined job's value everywhere
  };
  const auto pump = [](Ticket& t) {
    Rec r("Cooling", "Water pump replacement", "soon");
    r.status = "declined";
    r.hours = 2;
    t.recs.append(r);
  };
  const Case cases[] = {
      {"a flat-priced hand line beside declined work",
       [&](Ticket& t, Shop& s) {
         t.lines = {Line("labor", "hand", "Timing belt job (flat price)", "", 1, 385)};
         pump(t);
         invoiceFromRecs(t, s);
       },
       160, 320},
      {"mixed line rates: the recommended work's rate as typed on the invoice",
       [&](Ticket& t, Shop& s) {
         Rec brakes("Brakes", "Front pads", "now");
         brakes.status = "approved";
         brakes.hours = 1.5;
         t.recs = {brakes};
         pump(t);
         t.lines = {Line("labor", "hand", "Diagnosis (flat)", "", 1, 95)};
         invoiceFromRecs(t, s);
         t.lines[1].price = 140;  // typed down on the invoice
         t.lines.append(Line("labor", "hand2", "Road test", "", 0.5, 200));
       },
       140, 280},
      {"an invoice number assigned by hand, no recommended lines",
       [&](Ticket& t, Shop& s) {
         pump(t);
         t.lines = {Line("labor", "hand", "Oil change special", "", 1, 49.95)};
         markInvoiced(t, s.nextInvoice++, s);
       },
       160, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shop shop;
    shop.laborRate = 160;
    Ticket t;
    c.build(t, shop);
    ASSERT_TRUE(t.invoiceNo);
    const Rec& declined = t.recs.last();
    for (const double now : {160.0, 175.0}) {
      SCOPED_TRACE(now);
      shop.laborRate = now;
      EXPECT_DOUBLE_EQ(jobRate(t, shop), c.rate);
      EXPECT_DOUBLE_EQ(recAmount(t, declined, shop), c.declined);  // repair order, report
      EXPECT_DOUBLE_EQ(recValue(t, declined, shop), c.declined);   // card, reports, customers
    }
  }

  // Not invoiced yet: today's shop rate, whatever the hand lines cost.
  Shop shop;
  shop.laborRate = 175;
  Ticket open;
  open.lines = {Line("labor", "hand", "Timing belt job (flat price)", "", 1, 385)};
  pump(open);
  EXPECT_DOUBLE_EQ(recAmount(open, open.recs[0], shop), 350);
  // Invoiced in a store from before the rate was kept: today's rate too.
  open.invoiceNo = 1001;
  EXPECT_DOUBLE_EQ(recValue(open, open.recs[0], shop), 350);
  // A number once given is kept, and so is the rate that came with it.
  markInvoiced(open, 2002, shop);
  EXPECT_EQ(open.invoiceNo, 1001);
  EXPECT_EQ(open.invoiceRate, 0);
}

// The approval asked of an invoiced job is what its bill holds, also after the rate changed.
TEST(RecValue, AnInvoicedJobAsksForWhatItsBillHolds) {
  Shop shop;
  shop.laborRate = 160;
  Rec brakes("Brakes", "Brake fluid flush", "now");
  brakes.status = "approved";
  brakes.hours = 0.5;
  Ticket t;
  t.recs = {brakes};
  EXPECT_DOUBLE_EQ(recValue(t, brakes, shop), 80);
  invoiceFromRecs(t, shop);
  shop.laborRate = 166;
  EXPECT_DOUBLE_EQ(brakes.total(shop.laborRate), 83);  // what the card asked before
  EXPECT_DOUBLE_EQ(recValue(t, brakes, shop), 80);
  EXPECT_DOUBLE_EQ(recValue(t, brakes, shop), totals(t, shop).labor);
  // Approved after the invoice was built, and not on it yet: its estimate at the bill's rate.
  Rec later = brakes;
  later.id = newId();
  later.hours = 1;
  t.recs.append(later);
  EXPECT_DOUBLE_EQ(recValue(t, later, shop), 160);
}

TEST_F(ExampleJob, PaidTotalAndBalance) {
  EXPECT_EQ(paidTotal(ticket, shop), 0);
  EXPECT_DOUBLE_EQ(balanceDue(ticket, shop), 209.1);
  ticket.paid = true;
  EXPECT_DOUBLE_EQ(paidTotal(ticket, shop), 209.1);
  EXPECT_EQ(balanceDue(ticket, shop), 0);

  ticket.payments = {Payment("Cash", 100.006), Payment("Card", 9.1)};
  EXPECT_DOUBLE_EQ(paidTotal(ticket, shop), 109.11);
  EXPECT_DOUBLE_EQ(balanceDue(ticket, shop), 99.99);
}

// Paid as the totals stand now: a flag stored before the shop's taxes changed does not count.
TEST_F(ExampleJob, IsPaidFollowsTheTotals) {
  EXPECT_FALSE(isPaid(ticket, shop));
  ticket.paid = true;  // marked paid without payments: paid whatever the total
  EXPECT_TRUE(isPaid(ticket, shop));

  ticket.payments = {Payment("Card", 209.1)};
  EXPECT_TRUE(isPaid(ticket, shop));
  shop.partsTax = 10;  // the tax grows by 0.88: money is owed
  EXPECT_TRUE(ticket.paid);
  EXPECT_FALSE(isPaid(ticket, shop));
  ticket.paid = false;
  shop.partsTax = 0;  // now overpaid
  EXPECT_TRUE(isPaid(ticket, shop));
  ticket.lines.clear();
  ticket.discount = 0;
  EXPECT_FALSE(isPaid(ticket, shop));  // nothing to pay is not "paid"
}

TEST_F(ExampleJob, SyncPaid) {
  syncPaid(ticket, shop);  // no payments: nothing changes
  EXPECT_FALSE(ticket.paid);
  ticket.paid = true;
  ticket.payMethod = "Keep";
  syncPaid(ticket, shop);
  EXPECT_TRUE(ticket.paid);
  EXPECT_EQ(ticket.payMethod, "Keep");

  ticket.payments = {Payment("Cash", 100), Payment("", 1), Payment("Card", 9.1),
                     Payment("Cash", 99)};
  syncPaid(ticket, shop);
  EXPECT_TRUE(ticket.paid);
  EXPECT_EQ(ticket.payMethod, "Cash + Card");

  ticket.payments.last().amount = 98.99;
  syncPaid(ticket, shop);
  EXPECT_FALSE(ticket.paid);

  Ticket free;
  free.payments = {Payment("Cash", 5)};
  free.paid = true;
  syncPaid(free, shop);
  EXPECT_FALSE(free.paid);
}

TEST(RecMoney, PartsTotalAndTotal) {
  Rec r("Brakes", "Front pads", "now");
  EXPECT_EQ(r.total(120), 0);
  r.est = 180;
  EXPECT_EQ(r.total(120), 180);  // nothing priced: the estimate
  r.partsPrice = 80;
  EXPECT_EQ(r.partsTotal(), 80);
  r.hours = 1.5;
  EXPECT_EQ(r.total(100), 230);
  r.parts = {Line("part", "", "Pads", "P1", 2, 30.5), Line("labor", "", "Odd", "", 1, 4)};
  EXPECT_EQ(r.partsTotal(), 65);  // part lines of any kind; partsPrice no longer counts
  r.noParts = true;
  EXPECT_EQ(r.partsTotal(), 0);
  EXPECT_EQ(r.total(100), 150);
}

TEST(LaborPrice, RoundsToCents) {
  Shop shop;
  shop.laborRate = 133.33;
  EXPECT_DOUBLE_EQ(laborPrice(shop, 1.5), 200.0);  // 199.995 in doubles rounds up
  EXPECT_DOUBLE_EQ(laborPrice(shop, 0.3), 40.0);
}

TEST(InvoiceFromRecs, RebuildsRecLinesAndKeepsTheNumber) {
  Ticket t;
  Shop shop;
  shop.laborRate = 120;
  shop.nextInvoice = 1001;
  t.lines = {Line("fee", "hand1", "Disposal", "", 1, 5)};
  Rec approved("Brakes", "Front pads and rotors replacement", "now");
  approved.status = "approved";
  approved.hours = 2;
  approved.parts = {Line("part", "", "Pads", "PD1", 1, 60, 30),
                    Line("part", "", "", "RT1", 2, 80, 40)};
  Rec declined("Brakes", "Rear brake pads replacement", "now");
  declined.status = "declined";
  declined.hours = 1;
  Rec soon("Fluids", "Coolant flush", "soon");
  soon.partsPrice = 25;
  soon.partNo = "CF";
  Rec noParts("Diag", "Noise diagnosis", "later");
  noParts.partsPrice = 99;
  noParts.noParts = true;
  t.recs = {noParts, soon, declined, approved};

  invoiceFromRecs(t, shop);
  t.lines.append(Line("sublet", "hand2", "Tow", "", 1, 50));
  invoiceFromRecs(t, shop);

  const QString a = "rec_" + approved.id, s = "rec_" + soon.id, n = "rec_" + noParts.id;
  QStringList ids;
  for (const Line& l : t.lines) ids << l.id;
  EXPECT_EQ(ids,
            (QStringList{"hand1", "hand2", a + "_l", a + "_p0", a + "_p1", s + "_p", n + "_l"}));
  EXPECT_EQ(t.invoiceNo, 1001);
  EXPECT_EQ(shop.nextInvoice, 1002);

  const Line& labor = t.lines[2];
  EXPECT_EQ(labor.kind, "labor");
  EXPECT_EQ(labor.desc, "Front pads and rotors replacement");
  EXPECT_EQ(labor.qty, 2);
  EXPECT_EQ(labor.price, 120);
  EXPECT_EQ(t.lines[3].desc, "Pads");
  EXPECT_EQ(t.lines[3].cost, 30);  // the cost goes along, for the margin
  EXPECT_EQ(t.lines[4].desc, "Front pads and rotors replacement part");
  EXPECT_EQ(t.lines[4].partNo, "RT1");
  EXPECT_EQ(t.lines[4].qty, 2);
  EXPECT_EQ(t.lines[4].price, 80);
  EXPECT_EQ(t.lines[4].cost, 40);
  EXPECT_EQ(t.lines[5].desc, "Coolant flush parts");  // no hours: its parts alone, no labour
  EXPECT_EQ(t.lines[5].partNo, "CF");
  EXPECT_EQ(t.lines[5].price, 25);
  EXPECT_EQ(t.lines[6].qty, 0);  // nothing priced: a labour line at the rate, its hours to come
  EXPECT_EQ(t.lines[6].price, 120);
}

TEST(InvoiceFromRecs, PricesWithoutAShopRate) {
  Ticket t;
  Shop shop;
  Rec est("Diag", "Noise diagnosis", "now");
  est.est = 180;
  Rec hours("Diag", "AC diagnosis", "now");
  hours.hours = 1.5;
  hours.est = 99;
  Rec bare("Diag", "Electrical diagnosis", "now");
  t.recs = {est, hours, bare};
  t.invoiceNo = 77;
  invoiceFromRecs(t, shop);
  ASSERT_EQ(t.lines.size(), 3);
  EXPECT_EQ(t.lines[0].qty, 1);
  EXPECT_EQ(t.lines[0].price, 180);
  EXPECT_EQ(t.lines[1].qty, 1.5);
  EXPECT_EQ(t.lines[1].price, 0);
  EXPECT_EQ(t.lines[2].qty, 0);  // nothing to bill until its hours are known
  EXPECT_EQ(t.lines[2].price, 0);
  EXPECT_EQ(t.invoiceNo, 77);
  EXPECT_EQ(shop.nextInvoice, 1001);

  // The estimate is one sum, not an hour; hours typed on the unpriced job's line are hours.
  t.lines[2].qty = 2;
  t.lines.append(line("labor", 0.5, 0, "hand"));
  EXPECT_TRUE(flatLine(t, t.lines[0]));
  EXPECT_FALSE(flatLine(t, t.lines[1]));
  EXPECT_FALSE(flatLine(t, t.lines[2]));
  EXPECT_DOUBLE_EQ(hoursSold(t), 1.5 + 2 + 0.5);
}

TEST(FillLaborRate, FillsUnpricedLaborOfOpenJobs) {
  Ticket t;
  Shop shop;
  t.lines = {line("labor", 1, 0), line("labor", 1, -5), line("labor", 1, 90), line("part", 1, 0)};
  EXPECT_FALSE(fillLaborRate(t, shop));  // no rate
  shop.laborRate = 150;
  t.stage = "closed";
  EXPECT_FALSE(fillLaborRate(t, shop));
  EXPECT_EQ(t.lines[0].price, 0);
  t.stage = "invoiced";
  EXPECT_TRUE(fillLaborRate(t, shop));
  EXPECT_EQ(t.lines[0].price, 150);
  EXPECT_EQ(t.lines[1].price, 150);
  EXPECT_EQ(t.lines[2].price, 90);
  EXPECT_EQ(t.lines[3].price, 0);
  EXPECT_FALSE(fillLaborRate(t, shop));
}

// Filled-in labour raises the total, so a job paid in full before owes the difference after.
TEST(FillLaborRate, PaidStateFollowsTheFilledLines) {
  Ticket t;
  Shop shop;
  t.lines = {line("fee", 1, 100), line("labor", 1, 0)};
  t.payments = {Payment("Cash", 100)};
  syncPaid(t, shop);
  ASSERT_TRUE(t.paid);
  shop.laborRate = 50;
  EXPECT_TRUE(fillLaborRate(t, shop));
  EXPECT_FALSE(t.paid);
  EXPECT_EQ(t.payMethod, "Cash");
}

TEST(PriceFromCost, PicksTheTierByCap) {
  const QList<MatrixTier> three{{0, 30}, {50, 60}, {10, 100}};  // unsorted on purpose
  const QList<MatrixTier> two{{10, 100}, {50, 60}};
  const struct {
    const QList<MatrixTier>* tiers;
    double cost, price;
  } cases[] = {
      {&three, 8, 16},  {&three, 10, 20}, {&three, 40, 64}, {&three, 180, 234},
      {&two, 180, 288}, {&three, 0, 0},   {&three, -4, 0},  {&three, 1.115, 2.23},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(priceFromCost(*c.tiers, c.cost), c.price) << c.cost;
  EXPECT_EQ(priceFromCost({}, 50), 0);
}

TEST(Punches, HoursClockedAndOpenPunch) {
  setNowForTests([] { return at(12, 0, 0); });
  Ticket t;
  t.punches = {Punch{"Ann", "a1", at(8, 0, 0), at(9, 30, 0)},
               Punch{"Ann", "a1", at(10, 0, 0, 0), at(10, 0, 59, 900000)},
               Punch{"Bob", "b1", at(11, 0, 0), std::nullopt},
               Punch{"Ann", "a1", at(11, 30, 0), std::nullopt}};
  EXPECT_DOUBLE_EQ(t.punches[0].hours(), 1.5);
  EXPECT_DOUBLE_EQ(t.punches[1].hours(), 59.0 / 3600);
  EXPECT_DOUBLE_EQ(t.punches[2].hours(), 1.0);  // open: up to now
  EXPECT_DOUBLE_EQ(clockedHours(t), 1.5 + 59.0 / 3600 + 1.0 + 0.5);

  EXPECT_EQ(openPunch(t, "Ann"), &t.punches[3]);
  EXPECT_EQ(openPunch(t, "Bob"), &t.punches[2]);
  EXPECT_EQ(openPunch(t, "Cy"), nullptr);

  // A punch that ends before it starts (a device clock set wrong), or open while this clock is
  // behind its start, counts no time.
  t.punches = {Punch{"Ann", "a1", at(10, 0, 0), at(8, 0, 0)},
               Punch{"Bob", "b1", at(13, 0, 0), std::nullopt},
               Punch{"Ann", "a1", at(8, 0, 0), at(10, 0, 0)}};
  EXPECT_EQ(t.punches[0].hours(), 0);
  EXPECT_EQ(t.punches[1].hours(), 0);
  EXPECT_EQ(clockedHours(t), 2);
  setNowForTests({});
}

}  // namespace
