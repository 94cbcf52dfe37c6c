// Customers, service due, declined work and the report figures, derived from small job lists.
#include <gtest/gtest.h>

#include "app/records/customers.h"
#include "app/records/money.h"
#include "app/records/report.h"

namespace {

// Every text passed here must parse, because the result is dereferenced without a check.
DateTime at(const char* text) { return *DateTime::parse(QString::fromLatin1(text)); }

// A ticket with no id, created at the given time. Any customer fields left out stay empty.
Ticket job(const char* created, QString name = {}, QString phone = {}, QString email = {}) {
  Ticket t(std::nullopt, at(created));
  t.customer = std::move(name);
  t.phone = std::move(phone);
  t.email = std::move(email);
  return t;
}

// A recommendation with a fixed category and a fixed third argument, where only the name, status,
// hours and estimate vary.
Rec rec(const char* name, const char* status, double hours = 0, double est = 0) {
  Rec r(QStringLiteral("cat"), QString::fromLatin1(name), QStringLiteral("soon"));
  r.status = QString::fromLatin1(status);
  r.hours = hours;
  r.est = est;
  return r;
}

// Only digits are kept, at most the last ten. "+1 555 123 4567" has eleven digits and loses its
// leading 1. Shorter runs stay as they are, and text with no digits gives an empty key.
TEST(PhoneKey, DigitsOnlyLastTen) {
  const struct {
    const char* in;
    const char* key;
  } cases[] = {{"(555) 123-4567", "5551234567"},
               {"555.123.4567", "5551234567"},
               {"+1 555 123 4567", "5551234567"},
               {"12-34-56", "123456"},
               {"n/a", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(phoneKey(QString::fromLatin1(c.in)), QString::fromLatin1(c.key)) << c.in;
}

// A phone is found however its digits are typed, in part as well; a search with letters in it, or
// too few digits to mean a phone, is left to the other fields.
TEST(PhoneMatches, DigitsWhateverTheirWriting) {
  const struct {
    const char* stored;
    const char* typed;
    bool found;
  } cases[] = {{"937-555-0142", "937 555 0142", true},   {"937-555-0142", "9375550142", true},
               {"937-555-0142", "(937) 555-0142", true}, {"937-555-0142", "+1 937 555 0142", true},
               {"(937) 555-0142", "555.0142", true},     {"555-0101", "555-0101", true},
               {"937-555-0142", "937 555 0199", false},  {"937-555-0142", "93", false},
               {"937-555-0142", "937 Main St", false},   {"", "937", false}};
  // "555.0142" finds "(937) 555-0142" by its trailing digits. "93" is too short to count as a
  // phone. "937 Main St" contains letters, so it is not treated as a phone. An empty stored phone
  // matches nothing.
  for (const auto& c : cases)
    EXPECT_EQ(phoneMatches(QString::fromLatin1(c.stored), QString::fromLatin1(c.typed)), c.found)
        << c.stored << " / " << c.typed;
}

// A phone counts only if it yields ten digits: "123456" falls through to the email, which is
// trimmed and lowercased. A blank email falls through to the name, trimmed and lowercased in the
// same way. When all three are blank, the key is empty.
TEST(CustomerKey, PhoneThenEmailThenName) {
  const struct {
    const char* phone;
    const char* email;
    const char* name;
    const char* key;
  } cases[] = {{"(555) 123-4567", "A@B.com", "Ann", "p:5551234567"},
               {"123456", " A@B.com ", "Ann", "e:a@b.com"},
               {"", "  ", " Ann Lee", "n:ann lee"},
               {"", " ", " ", ""}};
  for (const auto& c : cases) {
    Ticket t = job("2025-01-01T10:00:00", QString::fromLatin1(c.name), QString::fromLatin1(c.phone),
                   QString::fromLatin1(c.email));
    EXPECT_EQ(customerKey(t), QString::fromLatin1(c.key)) << c.phone << "|" << c.email;
  }
}

TEST(Customers, GroupsByKeyNewestFirstAndFillsFromOlderJobs) {
  QList<Ticket> jobs{
      job("2025-03-01T09:00:00", "  ", "555.123.4567"),
      job("2025-01-01T09:00:00", " Ann Lee ", "+1 (555) 123-4567", "ann@x.com"),
      job("2025-02-01T09:00:00", "Bob", "", "BOB@x.com "),
      job("2025-04-01T09:00:00", "bob", "", "bob@x.com"),
      job("2025-05-01T09:00:00"),  // nobody
  };
  Ticket demo = job("2025-06-01T09:00:00", "Demo", "5550000000");
  demo.demo = true;
  jobs.append(demo);
  const QList<Customer> list = customers(jobs);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].name, "bob");  // newest visit first, newest non-blank name
  EXPECT_EQ(list[0].tickets.size(), 2);
  EXPECT_EQ(list[1].name, "Ann Lee");
  EXPECT_EQ(list[1].phone, "555.123.4567");
  EXPECT_EQ(list[1].email, "ann@x.com");
  // A customer's tickets point into the list that was passed in, so that list must outlive the
  // customer.
  EXPECT_EQ(list[1].tickets.first(), &jobs[0]);
}

// The five-character VIN on job 1 does not count as a VIN, so job 1 groups with job 0 by vehicle
// text, ignoring case and trailing space. Job 2 has a full VIN and forms its own group. Job 3 has
// no vehicle text and joins no group. The text group holds the newer jobs and is listed first,
// named with the newest job's text.
TEST(Customers, VehiclesByLongVinElseVehicleText) {
  QList<Ticket> jobs{job("2025-03-01T09:00:00", "Ann"), job("2025-02-01T09:00:00", "Ann"),
                     job("2025-01-01T09:00:00", "Ann"), job("2024-12-01T09:00:00", "Ann")};
  jobs[0].vehicle = "2003 Honda Accord";
  jobs[1].vehicle = "2003 honda accord ";
  jobs[1].vin = "1HGCM";
  jobs[2].vehicle = "2003 Honda Accord";
  jobs[2].vin = "1HGCM82633A004352";
  jobs[3].vehicle = "";
  const QList<CustomerVehicle> v = customers(jobs).first().vehicles();
  ASSERT_EQ(v.size(), 2);
  EXPECT_EQ(v[0].vehicle, "2003 Honda Accord");
  EXPECT_EQ(v[0].tickets.size(), 2);
  EXPECT_EQ(v[1].vin, "1HGCM82633A004352");
}

// Both jobs bill the same lines, but only the invoiced one counts; being paid is not enough.
TEST(Customers, SpentCountsInvoicedJobsOnly) {
  Shop shop;
  shop.laborRate = 100;
  QList<Ticket> jobs{job("2025-03-01T09:00:00", "Ann"), job("2025-02-01T09:00:00", "Ann")};
  jobs[0].lines.append(Line(QStringLiteral("labor"), {}, "Brakes", {}, 2, 100));
  jobs[1].lines = jobs[0].lines;
  jobs[1].paid = true;  // paid but never invoiced
  jobs[0].invoiceNo = 1001;
  const Customer c = customers(jobs).first();
  EXPECT_DOUBLE_EQ(c.spent(shop), totals(jobs[0], shop).total);
  // The customer holds pointers, not copies, so clearing the invoice number on the list changes
  // what the already built customer reports.
  jobs[0].invoiceNo.reset();
  EXPECT_EQ(c.spent(shop), 0.0);
}

// Months are added to the check-out date, and days past the end of the month carry over; the time
// becomes midnight. For example, 31 January + 1 month is 31 February, which carries to 3 March
// 2025. In the leap year 2024, 31 August + 6 months carries only to 2 March.
TEST(ServiceDue, MonthsRollOverPastTheMonthsEnd) {
  const struct {
    const char* last;
    qint64 months;
    const char* due;
  } cases[] = {{"2025-01-31T16:30:00", 1, "2025-03-03T00:00:00"},
               {"2024-08-31T10:00:00", 6, "2025-03-03T00:00:00"},
               {"2023-08-31T10:00:00", 6, "2024-03-02T00:00:00"},
               {"2025-11-15T10:00:00", 3, "2026-02-15T00:00:00"},
               {"2025-05-10T10:00:00", 0, "2025-05-10T00:00:00"}};
  for (const auto& c : cases) {
    Ticket t = job("2020-01-01T00:00:00");
    t.closedAt = at(c.last);
    EXPECT_EQ(serviceDueDate(t, c.months), at(c.due)) << c.last << " + " << c.months;
  }
}

// None of these jobs has a check-out, so the due dates follow the creation times. "Due": 15 May +
// 1 month = 15 June 00:00, which is within fourteen days of 1 June 10:00. "Later" falls due 16
// June, outside that window. "Overdue" is listed first, ahead of the later due date.
TEST(ServiceDue, ListsOverdueAndTheNextTwoWeeks) {
  Shop shop;
  shop.serviceMonths = 1;
  QList<Ticket> jobs{job("2025-05-15T12:00:00", "Due", "5550000001"),
                     job("2025-05-16T08:00:00", "Later", "5550000002"),
                     job("2025-01-01T08:00:00", "Overdue", "5550000003"),
                     job("2025-01-01T08:00:00")};  // no customer: never due
  // At this point no job has a vehicle, so nothing can fall due.
  const QList<DueVehicle> due = dueForService(customers(jobs), shop, at("2025-06-01T10:00:00"));
  for (Ticket& t : jobs) t.vehicle = "Car";  // vehicles are regrouped at every call
  const QList<DueVehicle> due2 = dueForService(customers(jobs), shop, at("2025-06-01T10:00:00"));
  EXPECT_TRUE(due.isEmpty());  // no vehicle text or VIN: no vehicle
  ASSERT_EQ(due2.size(), 2);
  EXPECT_EQ(due2[0].customer.name, "Overdue");
  EXPECT_EQ(due2[1].customer.name, "Due");
  EXPECT_EQ(due2[1].due, at("2025-06-15T00:00:00"));
}

// Digits are read past the commas, and the check-out mileage takes precedence over the check-in:
// 52100 + 5000 = 57100.
TEST(ServiceDue, MileageReadsDigitsAndNeverOverflows) {
  Ticket t = job("2025-01-01T00:00:00");
  t.mileageOut = "52,100";
  t.mileageIn = "50,000";
  EXPECT_EQ(nextServiceMileage(t, 5000), 57100);
  t.mileageOut = "";
  t.mileageIn = "n/a";
  EXPECT_EQ(lastMileage(t), std::nullopt);
  // The largest qint64 still reads, but adding 5000 to it would overflow, so no next mileage is
  // given. Twenty nines do not fit at all and read as nothing.
  t.mileageIn = "9223372036854775807";
  EXPECT_EQ(lastMileage(t), std::numeric_limits<qint64>::max());
  EXPECT_EQ(nextServiceMileage(t, 5000), std::nullopt);
  t.mileageIn = "99999999999999999999";
  EXPECT_EQ(lastMileage(t), std::nullopt);
}

// From 1 June 2024 to 1 June 2025 is 365 days. The job one microsecond later is inside the year.
// The archived job counts for nothing, and approved recommendations are never listed. Jobs are
// listed newest first: job 2 (1 May) with both of its declined items, Brakes then Tires, followed
// by job 1. Each entry points into the list that was passed in.
TEST(DeclinedWork, LastYearOfCountingJobsNewestFirst) {
  const DateTime now = at("2025-06-01T10:00:00.000001");
  QList<Ticket> jobs{job("2024-06-01T10:00:00.000001"),  // exactly 365 days: out
                     job("2024-06-01T10:00:00.000002"), job("2025-05-01T10:00:00"),
                     job("2025-05-20T10:00:00")};
  for (Ticket& t : jobs) t.recs = {rec("Brakes", "declined"), rec("Wipers", "approved")};
  jobs[2].recs.append(rec("Tires", "declined"));
  jobs[3].archived = true;
  const QList<DeclinedJob> list = declinedWork(jobs, now);
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].ticket, &jobs[2]);
  EXPECT_EQ(list[1].rec, &jobs[2].recs[2]);
  EXPECT_EQ(list[2].ticket, &jobs[1]);
}

class ReportFigures : public ::testing::Test {
 protected:
  // Job a is checked out in May, and its tech name is padded with spaces. It bills 3 h of labor at
  // $100 and two parts at $50, each costing $20. Its recommendations are 2 h approved, a $40
  // estimate declined and 5 h still open. Its two payments total $1100, which is more than the
  // job's total.
  void SetUp() override {
    shop.laborRate = 100;
    Ticket a = job("2025-05-02T09:00:00");
    a.invoiceNo = 1;
    a.closedAt = at("2025-05-31T23:59:00");
    a.tech = "  Sam ";
    a.lines = {Line(QStringLiteral("labor"), {}, "Labor", {}, 3, 100),
               Line(QStringLiteral("part"), {}, "Pads", {}, 2, 50, 20)};
    a.recs = {rec("Brakes", "approved", 2), rec("Wipers", "declined", 0, 40),
              rec("Open", "open", 5)};
    a.payments = {Payment(QString(), 100), Payment(QStringLiteral("Card"), 1000)};  // overpaid
    Ticket b = job("2025-05-10T09:00:00");  // no check-out: counts on its creation day
    b.invoiceNo = 2;
    b.lines = {Line(QStringLiteral("labor"), {}, "Labor", {}, 1, 100)};
    b.paid = true;
    Punch p;
    p.start = at("2025-05-10T09:00:00");
    p.end = at("2025-05-10T11:00:00");
    b.punches = {p};
    Ticket c = job("2025-05-10T09:00:00");  // check-out next month
    c.invoiceNo = 3;
    c.closedAt = at("2025-06-01T00:00:00");
    c.lines = b.lines;
    Ticket d = job("2025-05-10T09:00:00");  // not invoiced
    d.lines = b.lines;
    Ticket e = c;
    e.closedAt = at("2025-05-12T00:00:00");
    e.demo = true;
    // b counts in May by its creation date. c is checked out on 1 June, so it belongs to June. d
    // has no invoice, and e is a demo job.
    jobs = {a, b, c, d, e};
  }
  Shop shop;
  QList<Ticket> jobs;
};

// Only a and b count in May. hoursSold is 3 + 1. partsCost is 2 × 20. Approved is 2 h × $100 =
// 200, and declined is the $40 estimate; the open item adds nothing. a's payments count in full,
// and b, marked paid with no payment records, adds its total under "Other", beside a's unnamed
// $100 payment. Overpayment leaves nothing owed. Sam's name is trimmed. b has no tech, and its 2 h
// punch becomes the "No tech" row's clocked time.
TEST_F(ReportFigures, SumsInvoicedJobsOfTheRange) {
  const auto [start, end] = reportRange(QStringLiteral("month"), at("2025-05-20T15:00:00"));
  const Report r = buildReport(jobs, shop, start, end);
  const Totals ta = totals(jobs[0], shop);
  const Totals tb = totals(jobs[1], shop);
  EXPECT_EQ(r.jobs, 2);
  EXPECT_EQ(r.sales, cents(ta.total + tb.total));
  EXPECT_DOUBLE_EQ(r.hoursSold, 4);
  EXPECT_DOUBLE_EQ(r.partsCost, 40);
  EXPECT_DOUBLE_EQ(r.recommended, 240);
  EXPECT_DOUBLE_EQ(r.approved, 200);
  EXPECT_DOUBLE_EQ(r.declined, 40);
  EXPECT_DOUBLE_EQ(r.collected, 1100 + tb.total);
  EXPECT_DOUBLE_EQ(r.owed, 0);
  ASSERT_EQ(r.byMethod.size(), 2);
  EXPECT_DOUBLE_EQ(r.byMethod.value("Other"), 100 + tb.total);
  EXPECT_DOUBLE_EQ(r.byMethod.value("Card"), 1000);
  ASSERT_EQ(r.byTech.size(), 2);
  EXPECT_EQ(r.byTech.begin()->first, "Sam");
  EXPECT_EQ(r.byTech.value("No tech").cars, 1);
  EXPECT_DOUBLE_EQ(r.byTech.value("No tech").clocked, 2);
  EXPECT_DOUBLE_EQ(r.clocked, 2);

  // The June range holds only c; e also closes within a month's range, but as a demo it never
  // counts.
  const auto [s6, e6] = reportRange(QStringLiteral("month"), at("2025-06-01T00:00:00"));
  EXPECT_EQ(buildReport(jobs, shop, s6, e6).jobs, 1);
  const Report empty =
      buildReport(jobs, shop, at("2030-01-01T00:00:00"), at("2030-02-01T00:00:00"));
  EXPECT_EQ(empty.sales, 0);
  EXPECT_TRUE(empty.byTech.isEmpty());
}

// Every invoiced job, checked out or not, counts at what its lines bill: approved work as billed,
// declined work at its estimate at the job's own rate, so its figures stay put when the shop's
// rate changes. An estimate billed as one line sells no hours, and the parts margin is over the
// parts with a cost, the others being counted apart.
TEST(ReportSelling, InvoicedJobsCountAtWhatTheirLinesBill) {
  Shop shop;
  shop.laborRate = 142.5;
  Ticket closed = job("2025-05-02T09:00:00");
  closed.invoiceNo = 1;
  Rec pads = rec("Front pads", "approved", 1.5);
  pads.parts = {Line(QStringLiteral("part"), {}, "Pads", "P1", 2, 84, 42)};
  Rec converter = rec("Catalytic converter", "approved");
  converter.partsPrice = 1480;                            // a lump sum without a cost
  Rec diag = rec("Noise diagnosis", "approved", 0, 180);  // an estimate only
  Rec wipers = rec("Wipers", "declined", 0.5);
  Rec tires = rec("Tires", "declined", 0, 600);
  closed.recs = {pads, converter, diag, wipers, tires};
  invoiceFromRecs(closed, shop);
  closed.closedAt = at("2025-05-03T16:00:00");
  closed.stage = QStringLiteral("closed");
  Ticket open = closed;  // invoiced, not checked out yet
  open.closedAt.reset();
  open.stage = QStringLiteral("invoiced");
  Ticket estimated = job("2025-05-04T09:00:00");  // open, not invoiced: today's rate
  estimated.recs = {rec("Tires", "declined", 2)};
  estimated.invoiceNo = 2;

  const auto [start, end] = reportRange(QStringLiteral("month"), at("2025-05-20T15:00:00"));
  // The open job has an invoice but no check-out, and it must give the same figures as the closed
  // one.
  for (const Ticket& t : {closed, open}) {
    SCOPED_TRACE(t.stage.toStdString());
    const Totals billed = totals(t, shop);
    // The second rate must change nothing: invoiceFromRecs fixed the declined hours at 142.5 when
    // it ran, so 0.5 h is $71.25.
    for (double rate : {142.5, 150.0}) {
      SCOPED_TRACE(rate);
      shop.laborRate = rate;
      const Report r = buildReport({t}, shop, start, end);
      EXPECT_DOUBLE_EQ(r.approved, billed.labor + billed.parts);  // 213.75 + 168 + 1480 + 180
      EXPECT_DOUBLE_EQ(r.approved, 2041.75);
      EXPECT_DOUBLE_EQ(r.declined, 71.25 + 600);
      EXPECT_DOUBLE_EQ(r.recommended, r.approved + r.declined);
      EXPECT_EQ(r.sales, billed.total);
      EXPECT_DOUBLE_EQ(r.hoursSold, 1.5);  // the estimate's line is no hour
      EXPECT_DOUBLE_EQ(r.flatLabor, 180);
      EXPECT_DOUBLE_EQ(r.byTech.value("No tech").hoursSold, 1.5);
      EXPECT_DOUBLE_EQ(r.partsCost, 84);
      EXPECT_DOUBLE_EQ(r.partsCosted, 168);
      EXPECT_DOUBLE_EQ(r.partsNoCost, 1480);
    }
    shop.laborRate = 142.5;
  }
  // invoiceFromRecs never ran on this job, so its declined 2 h are priced at the shop's current
  // rate: 2 × 150 = 300.
  shop.laborRate = 150;
  EXPECT_DOUBLE_EQ(buildReport({estimated}, shop, start, end).declined, 300);
}

// The declined job beside a flat-priced hand line counts at the shop's rate when it was invoiced,
// before and after the rate changes.
TEST(ReportSelling, DeclinedWorkBesideAFlatPriceCountsAtTheInvoicedRate) {
  Shop shop;
  shop.laborRate = 160;
  Ticket t = job("2025-05-02T09:00:00");
  t.lines = {Line(QStringLiteral("labor"), "hand", "Timing belt job (flat price)", {}, 1, 385)};
  t.recs = {rec("Water pump replacement", "declined", 2)};
  invoiceFromRecs(t, shop);
  const auto [start, end] = reportRange(QStringLiteral("month"), at("2025-05-20T15:00:00"));
  // At invoicing, the declined 2 h were priced at 160, giving 320, and the figure stays there when
  // the rate rises to 175. Sales stay at the hand line's flat $385.
  for (const double rate : {160.0, 175.0}) {
    shop.laborRate = rate;
    const Report r = buildReport({t}, shop, start, end);
    EXPECT_DOUBLE_EQ(r.declined, 320) << rate;
    EXPECT_DOUBLE_EQ(r.recommended, 320) << rate;
    EXPECT_DOUBLE_EQ(r.sales, 385) << rate;
  }
}

// A technician's line gives the clocked hours and the efficiency only when the clocked time reads
// as at least 0.1 hrs: a few seconds on the clock make no figure.
TEST(TechLine, EfficiencyOnlyForClockedTimeThatShows) {
  const struct {
    double sold, clocked;
    const char* line;
  } cases[] = {
      {3, 4, "2 cars  ·  3.0 hrs sold  ·  $300.00 labor  ·  4.0 hrs clocked  ·  75% efficient"},
      {3, 0.05,
       "2 cars  ·  3.0 hrs sold  ·  $300.00 labor  ·  0.1 hrs clocked  ·  6000% efficient"},
      {3, 0.04, "2 cars  ·  3.0 hrs sold  ·  $300.00 labor"},
      {3, 5.0 / 3600, "2 cars  ·  3.0 hrs sold  ·  $300.00 labor"},
      {3, 0, "2 cars  ·  3.0 hrs sold  ·  $300.00 labor"}};
  // 4 clocked hours give 3 / 4 = 75%. 0.05 h rounds to a visible 0.1 but is divided unrounded: 3 /
  // 0.05 = 6000%. 0.04 h and five seconds both round to 0.0, so the clocked figure and the
  // efficiency are left off.
  for (const auto& c : cases) {
    TechStat s;
    s.cars = 2;
    s.hoursSold = c.sold;
    s.labor = 300;
    s.clocked = c.clocked;
    EXPECT_EQ(techLine(s), QString::fromUtf8(c.line)) << c.clocked;
  }
}

TEST(ReportRange, BoundsOfEachKey) {
  const struct {
    const char* key;
    const char* now;
    const char* start;
    const char* end;
  } cases[] = {{"today", "2026-04-22T15:00:00", "2026-04-22T00:00:00", "2026-04-23T00:00:00"},
               {"week", "2026-04-26T15:00:00", "2026-04-20T00:00:00", "2026-04-27T00:00:00"},
               {"week", "2026-04-20T00:00:00", "2026-04-20T00:00:00", "2026-04-27T00:00:00"},
               {"month", "2025-12-20T15:00:00", "2025-12-01T00:00:00", "2026-01-01T00:00:00"},
               {"bogus", "2025-12-20T15:00:00", "2025-12-01T00:00:00", "2026-01-01T00:00:00"},
               {"last30", "2026-04-30T15:00:00", "2026-04-01T00:00:00", "2026-05-01T00:00:00"},
               {"year", "2026-04-30T15:00:00", "2026-01-01T00:00:00", "2027-01-01T00:00:00"},
               {"all", "2026-04-30T15:00:00", "2000-01-01T00:00:00", "2100-01-01T00:00:00"}};
  // Ends are exclusive midnights. A week starts on Monday, so Sunday 26 April 2026 belongs to the
  // week from 20 April. An unknown key falls back to the month. last30 runs from 30 days before
  // the next midnight up to that midnight. The all range has fixed bounds.
  for (const auto& c : cases) {
    const auto [s, e] = reportRange(QString::fromLatin1(c.key), at(c.now));
    EXPECT_EQ(s.toIso(), at(c.start).toIso()) << c.key << " " << c.now;
    EXPECT_EQ(e.toIso(), at(c.end).toIso()) << c.key << " " << c.now;
  }
}

}  // namespace
