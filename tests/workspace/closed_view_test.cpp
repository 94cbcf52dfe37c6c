// The checked-out view of a job, its corrections, and deleting a job.

#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "app/documents/pdfs.h"
#include "app/records/money.h"
#include "app/records/report.h"
#include "app/workspace/signature_pad.h"
#include "job_page_fixture.h"

namespace {

// Text of the banner at the top of the checked-out view.
QString bannerOf(QWidget* page) { return page->findChild<QLabel*>("bannerText")->text(); }

// File name held as a property by the PDF control inside the named document row.
QString fileOf(QWidget* page, const char* row) {
  return page->findChild<QWidget*>(row)
      ->findChild<QWidget*>("pdf")
      ->property("fileName")
      .toString();
}

TEST_F(JobPageTest, CheckedOutViewShowsTheRecordInPlaceOfTheTabs) {
  AppData::i().shop.laborRate = 100;
  Ticket& t = addJob(QStringLiteral("closed"));
  t.workOrder = 5001;
  // The close time appears in the banner on a 12-hour clock, with the year.
  t.closedAt = DateTime{2026, 3, 7, 16, 5, 0, 0};
  t.vin = QStringLiteral("1HGCM82633A004352");
  t.mileageIn = QStringLiteral("41,800");
  t.mileageOut = QStringLiteral("41,812");
  Rec est(QStringLiteral("Cat"), QStringLiteral("Diag"), QStringLiteral("now"));
  est.status = QStringLiteral("approved");
  est.est = 120;
  Rec declined(QStringLiteral("Cat"), QStringLiteral("Wipers"), QStringLiteral("soon"));
  declined.status = QStringLiteral("declined");
  t.recs << est << declined;
  // Authorisations are added pickup first, yet the cards below come out drop-off first, so the
  // view orders them by kind and not by insertion.
  for (const char* kind : {"pickup", "dropoff"}) {
    Auth a;
    a.kind = QString::fromLatin1(kind);
    a.name = QStringLiteral("Ada Lane");
    a.how = QStringLiteral("In person");
    t.auths << a;
  }
  TicketPage* page = openJob(t.id);
  // A closed job shows one record view in place of the stage bar, the nav bar and the tabs.
  EXPECT_TRUE(in(page, "closedView"));
  EXPECT_FALSE(in(page, "stageBar"));
  EXPECT_FALSE(in(page, "navBar"));
  EXPECT_TRUE(page->tabKeys().isEmpty());
  // The customer sheet and deleting stay available on a checked-out job.
  EXPECT_TRUE(in(page, "editInfo")->isVisibleTo(page));
  EXPECT_TRUE(in(page, "deleteJob")->isVisibleTo(page));
  EXPECT_EQ(bannerOf(page), QStringLiteral("RO 5001 is checked out (3/7/2026 4:05 PM). It is the "
                                           "legal record and can't be changed. Add a correction "
                                           "below if something needs fixing."));
  // Only the approved recommendation is listed; the declined one is left out.
  const QList<QLabel*> jobs = page->findChildren<QLabel*>("approvedJob");
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0]->text(), QStringLiteral("•  Diag  $120.00"));
  // Each document's file name is the document type, the work order number and the vehicle, with
  // spaces turned into hyphens.
  EXPECT_EQ(fileOf(page, "doc_ro"), QStringLiteral("RO-WO-5001-2019-Honda-Civic.pdf"));
  EXPECT_EQ(fileOf(page, "doc_invoice"), QStringLiteral("Invoice-WO-5001-2019-Honda-Civic.pdf"));
  EXPECT_EQ(fileOf(page, "doc_inspection"),
            QStringLiteral("Inspection-WO-5001-2019-Honda-Civic.pdf"));
  // Authorisation cards in kind order, only for kinds taken.
  const QList<AuthCard*> cards = page->findChildren<AuthCard*>();
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0]->objectName(), QStringLiteral("auth_dropoff"));
  EXPECT_EQ(cards[1]->objectName(), QStringLiteral("auth_pickup"));
  // Cards on the checked-out view carry no action button.
  EXPECT_FALSE(cards[0]->button());
  // With no corrections, a placeholder is shown.
  EXPECT_TRUE(in(page, "noCorrections"));
}

// The summary's figures agree with the invoice: each approved job as invoiced, the lines billed
// beside them, and what is still owed (checked out anyway) or was paid beyond the total.
TEST_F(JobPageTest, CheckedOutSummaryAgreesWithTheInvoice) {
  // At $120 an hour, the estimate of 1 hour plus $80 of parts is $200. The invoice's labour is
  // edited to $100, which gives $180, and a $12.50 fee brings the total to $192.50.
  AppData::i().shop.laborRate = 120;
  const struct {
    const char* name;
    QList<double> paid;
    const char* total;
  } cases[] = {
      {"checked out with a balance", {40}, "Total $192.50  ·  Balance due $152.50"},
      {"unpaid", {}, "Total $192.50  ·  Balance due $192.50"},
      {"paid", {192.50}, "Total $192.50  ·  Paid"},
      {"paid beyond the total", {200}, "Total $192.50  ·  Paid  ·  Overpaid $7.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ticket& t = addJob(QStringLiteral("closed"));
    Rec brakes(QStringLiteral("Brakes"), QStringLiteral("Front pads"), QStringLiteral("now"));
    brakes.status = QStringLiteral("approved");
    brakes.hours = 1;
    brakes.partsPrice = 80;
    t.recs << brakes;
    // invoiceFromRecs turns the approved recommendation into invoice lines, and the test treats
    // lines[0] as its labour line.
    invoiceFromRecs(t, AppData::i().shop);
    t.lines[0].price = 100;  // edited on the invoice: $180, not the estimate's $200
    // A fee added by hand belongs to no job, so it is summed under "Additional work and charges".
    t.lines << Line(QStringLiteral("fee"), QStringLiteral("hand"), QStringLiteral("Shop fee"), {},
                    1, 12.5, 0);
    // A payment of $40 leaves $152.50 owed, no payment leaves all $192.50 owed, exactly $192.50
    // reads Paid, and $200 reads Paid with $7.50 overpaid.
    for (double a : c.paid) t.payments << Payment(QStringLiteral("Cash"), a);
    syncPaid(t, AppData::i().shop);
    TicketPage* page = openJob(t.id);
    EXPECT_EQ(page->findChild<QLabel*>("approvedJob")->text(),
              QStringLiteral("•  Front pads  $180.00"));
    EXPECT_EQ(page->findChild<QLabel*>("otherWork")->text(),
              QStringLiteral("•  Additional work and charges  $12.50"));
    EXPECT_EQ(page->findChild<QLabel*>("roTotal")->text(), QString::fromUtf8(c.total));
    // Each case pops its page before the next case opens another job.
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

// The invoice as the customer gets it, read back as text.
QString invoiceText(const Ticket& t) {
  // The invoice is built with a fixed print time, so its text does not depend on the fixture
  // clock.
  const pdf::BuildResult doc =
      buildInvoicePdf(t, AppData::i().shop, DateTime{2026, 3, 8, 9, 0, 0, 0});
  QTemporaryDir dir;
  QFile f(dir.filePath("i.pdf"));
  f.open(QIODevice::WriteOnly);
  f.write(doc.bytes);
  f.close();
  QProcess p;
  // Needs the pdftotext tool; -layout keeps the columns, and "-" sends the text to standard
  // output.
  p.start("pdftotext", {"-layout", f.fileName(), "-"});
  p.waitForFinished(20000);
  // simplified() collapses the layout whitespace, so substring checks ignore column spacing.
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// A job checked out with money owed ("check out anyway") takes its payment later on the
// checked-out view, dated and with its method like any payment; nothing else of the job opens,
// and the balance, History's words, the invoice and the reports follow.
TEST_F(JobPageTest, ABalanceOwedAtCheckOutIsCollectedLater) {
  AppData::i().shop.laborRate = 100;
  signIn(QStringLiteral("Ava"), QStringLiteral("advisor"));
  Ticket& t = addJob(QStringLiteral("closed"));
  const QString id = t.id;
  t.invoiceNo = 1001;
  t.closedAt = DateTime{2026, 3, 7, 12, 0, 0, 0};
  // One $131.46 labour line with $50 in cash already paid leaves $81.46 owed, which the report
  // counts before the later payment.
  t.lines << Line(QStringLiteral("labor"), QStringLiteral("l1"), QStringLiteral("Brake job"), {}, 1,
                  131.46, 0);
  t.payments << Payment(QStringLiteral("Cash"), 50, QStringLiteral("Ava"), {},
                        DateTime{2026, 3, 7, 11, 0, 0, 0});
  syncPaid(t, AppData::i().shop);
  const QList<Ticket> month{t};
  // The report covers the month around the fixture clock, and the before and after reports use the
  // same range.
  const auto [start, end] = reportRange(QStringLiteral("month"), clock);
  const Report before = buildReport(month, AppData::i().shop, start, end);
  EXPECT_DOUBLE_EQ(before.owed, 81.46);
  EXPECT_DOUBLE_EQ(before.collected, 50);

  TicketPage* page = openJob(id);
  auto label = [&](const char* name) { return page->findChild<QLabel*>(name)->text(); };
  EXPECT_EQ(label("roTotal"), QString::fromUtf8("Total $131.46  ·  Balance due $81.46"));
  EXPECT_EQ(label("payStatus"), QString::fromUtf8("Paid $50.00  ·  Balance $81.46"));
  EXPECT_TRUE(page->findChildren<QToolButton*>("removePayment").isEmpty());  // no refunds here
  auto* take = page->findChild<QPushButton*>("takePayment");
  ASSERT_TRUE(take && take->isVisibleTo(page));

  click(take);
  QDialog* d = waitDialog("takePaymentDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->findChild<QLabel*>("dialogBalance")->text(), "Balance due $81.46");
  // Only the Check method is picked and the amount is left as offered; the saved payment shows
  // that this is the full balance.
  for (QPushButton* chip : d->findChildren<QPushButton*>("method"))
    if (chip->text() == "Check") click(chip);
  click(d->findChild<QPushButton*>("record"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("takePaymentDialog"); }, 2000));
  QTest::qWait(1);

  const Ticket* paid = findJob(id);
  ASSERT_EQ(paid->payments.size(), 2);
  const Payment& later = paid->payments.last();
  EXPECT_EQ(later.amount, 81.46);
  EXPECT_EQ(later.method, "Check");
  EXPECT_EQ(later.by, "Ava");
  // The later payment is stamped with the fixture clock and the signed-in user.
  EXPECT_EQ(later.time, clock);
  EXPECT_EQ(paid->stage, "closed");
  EXPECT_TRUE(paid->paid);
  // With two methods on one job, the method text joins them in payment order.
  EXPECT_EQ(paid->payMethod, "Cash + Check");
  EXPECT_TRUE(AppData::i().savePending());

  // The summary updates later, so this polls until it reads Paid and prints the actual text on
  // failure.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return label("roTotal") == QString::fromUtf8("Total $131.46  ·  Paid"); }, 1000))
      << label("roTotal").toStdString();
  EXPECT_TRUE(in(page, "closedView"));
  EXPECT_TRUE(page->tabKeys().isEmpty());
  EXPECT_EQ(label("payStatus"), "Paid in full");
  EXPECT_EQ(page->findChildren<QWidget*>("paymentRow").size(), 2);
  take = page->findChild<QPushButton*>("takePayment");
  // Once the job is paid in full, the take-payment button is absent or hidden.
  EXPECT_FALSE(take && take->isVisibleTo(page));
  EXPECT_EQ(settlementWords(*paid, AppData::i().shop, true), QStringList{"Paid"});  // History
  const QString invoice = invoiceText(*paid);
  EXPECT_TRUE(invoice.contains("PAID - Cash + Check")) << invoice.toStdString();
  EXPECT_FALSE(invoice.contains("Balance due")) << invoice.toStdString();
  const Report after = buildReport({*paid}, AppData::i().shop, start, end);
  EXPECT_DOUBLE_EQ(after.owed, 0);
  // After the payment, collected covers both payments (50 + 81.46 = 131.46), and byMethod credits
  // Check with 81.46.
  EXPECT_DOUBLE_EQ(after.collected, 131.46);
  EXPECT_DOUBLE_EQ(after.byMethod.value("Check"), 81.46);
}

// A total that is a credit reads as money owed to the customer; miles show only when written down.
TEST_F(JobPageTest, CheckedOutSummaryNamesACreditAndTheMilesThereAre) {
  // Miles read "in to out" when both are set, show only the one written when just one is set, and
  // are left out when neither is.
  const struct {
    const char* in;
    const char* out;
    const char* line;
  } cases[] = {
      {"", "", "Ana\u00efs B\u00e9langer"},
      {"41,800", "", "Ana\u00efs B\u00e9langer  \u00b7  Miles 41,800"},
      {"41,800", "41,812", "Ana\u00efs B\u00e9langer  \u00b7  Miles 41,800 to 41,812"},
      {"", "41,812", "Ana\u00efs B\u00e9langer  \u00b7  Miles 41,812"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Ticket& t = addJob(QStringLiteral("closed"));
    t.customer = QString::fromUtf8("Ana\u00efs B\u00e9langer");
    t.mileageIn = QString::fromLatin1(c.in);
    t.mileageOut = QString::fromLatin1(c.out);
    // A $20 fee and a -$28.35 core line sum to -$8.35, which the summary shows as a credit to the
    // customer.
    t.lines << Line(QStringLiteral("fee"), QStringLiteral("f1"), QStringLiteral("Fee"), {}, 1, 20)
            << Line(QStringLiteral("fee"), QStringLiteral("f2"), QStringLiteral("Core"), {}, 1,
                    -28.35);
    TicketPage* page = openJob(t.id);
    EXPECT_EQ(page->findChild<QLabel*>("roCustomer")->text(), QString::fromUtf8(c.line));
    EXPECT_EQ(page->findChild<QLabel*>("roTotal")->text(),
              QString::fromUtf8("Total -$8.35  \u00b7  Credit $8.35"));
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

TEST_F(JobPageTest, BannerAndFileNamesFromNumbers) {
  Ticket t;
  t.vehicle = QStringLiteral("2019 Honda Civic");
  t.stage = QStringLiteral("closed");
  // With no RO or work order number, the banner leaves the number out.
  EXPECT_EQ(closedBannerText(t).left(24), QStringLiteral("RO is checked out. It is"));
  // The dots and slash are dropped, leaving only the digits.
  t.ro = QStringLiteral("../7788");
  t.invoiceNo = 1044;
  EXPECT_EQ(roFileName(t), QStringLiteral("RO-7788.pdf"));  // typed text made safe for a file
  // The invoice file uses the invoice number when one is set.
  EXPECT_EQ(invoiceFileName(t), QStringLiteral("Invoice-1044.pdf"));
  // An RO of only slashes strips to nothing, so the name falls back to "RO" plus the vehicle.
  t.ro = QStringLiteral("//");
  EXPECT_EQ(roFileName(t), QStringLiteral("RO-RO-2019-Honda-Civic.pdf"));
}

TEST_F(JobPageTest, CorrectionsByRole) {
  Ticket& t = addJob(QStringLiteral("closed"));
  const QString id = t.id;
  signIn("Sam", "tech");
  // A tech gets no add-correction control at all.
  EXPECT_FALSE(in(openJob(id), "addCorrection"));

  signIn("Al", "advisor");
  TicketPage* page = openJob(id);
  click(in(page, "addCorrection"));
  QDialog* d = waitDialog("correctionDialog");
  ASSERT_TRUE(d);
  // The input is found by its object name inside the correction field, as on the info sheet.
  QTest::keyClicks(d->findChild<QWidget*>("correctionText")->findChild<QWidget*>("input"), "   ");
  click(d->findChild<QPushButton*>("add"));
  QTest::qWait(1);
  EXPECT_TRUE(findJob(id)->corrections.isEmpty());  // blank adds nothing

  click(in(page, "addCorrection"));
  d = waitDialog("correctionDialog");
  QTest::keyClicks(d->findChild<QWidget*>("correctionText")->findChild<QWidget*>("input"),
                   " Mileage out was 41,812 ");
  click(d->findChild<QPushButton*>("add"));
  QTest::qWait(1);
  ASSERT_EQ(findJob(id)->corrections.size(), 1);
  const Msg& m = findJob(id)->corrections[0];
  // The text is trimmed, signed with the advisor's name and stored as a note.
  EXPECT_EQ(m.text, QStringLiteral("Mileage out was 41,812"));
  EXPECT_EQ(m.from, QStringLiteral("Al"));
  EXPECT_EQ(m.kind, QStringLiteral("note"));
  EXPECT_EQ(page->findChildren<QWidget*>("correction").size(), 1);
  // A correction does not rebuild the tabs, so generation stays 0, and the save is left pending.
  EXPECT_EQ(page->generation(), 0);
  EXPECT_TRUE(AppData::i().savePending());
}

// Adding a correction rebuilds the view; the reader stays where they were, and so does the
// reader of a tab whose page refreshes.
TEST_F(JobPageTest, RebuildsKeepTheScrollPosition) {
  Ticket& t = addJob(QStringLiteral("closed"));
  for (int i = 0; i < 30; ++i) {
    Msg m;
    m.text = QStringLiteral("Correction %1").arg(i);
    t.corrections << m;
  }
  const QString id = t.id;
  TicketPage* page = openJob(id);
  auto* view = in<QScrollArea>(page, "closedView");
  ASSERT_TRUE(view);
  QTest::qWait(20);
  QScrollBar* bar = view->verticalScrollBar();
  // Thirty corrections make the view taller than the 300-pixel scroll used below.
  ASSERT_GT(bar->maximum(), 300);
  bar->setValue(300);
  page->_refresh();
  auto* fresh = in<QScrollArea>(page, "closedView");
  // Refresh replaces the scroll area with a new one, so the position must be carried over;
  // restoring it may take a later event, hence the wait.
  ASSERT_NE(fresh, view);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fresh->verticalScrollBar()->value() == 300; }, 2000));

  // Moving the job back to an open stage brings the tabs back, so the same scroll keeping can be
  // checked inside a tab.
  findJob(id)->stage = QStringLiteral("inspecting");
  page->_refresh();
  page->selectTab(1);  // the inspect tab
  QTest::qWait(20);
  auto scrolled = [&] { return page->tabView(1)->findChild<QScrollArea*>("tabScroll"); };
  ASSERT_TRUE(scrolled());
  ASSERT_GT(scrolled()->verticalScrollBar()->maximum(), 200);
  scrolled()->verticalScrollBar()->setValue(200);
  page->_refresh();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return scrolled()->verticalScrollBar()->value() == 200; }, 2000));
}

TEST_F(JobPageTest, DeleteAsksThenArchives) {
  signIn("Al", "advisor");
  Ticket& t = addJob(QStringLiteral("parts"));
  const QString id = t.id;
  TicketPage* page = openJob(id);
  click(in(page, "deleteJob"));
  QDialog* ask = waitDialog("confirmArchive");
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->windowTitle(), QStringLiteral("Delete this job?"));
  click(ask->findChild<QPushButton*>("keep"));
  QTest::qWait(1);
  // Keep leaves the job untouched and the page on top.
  EXPECT_FALSE(findJob(id)->archived);
  EXPECT_EQ(top(), page);

  click(in(page, "deleteJob"));
  click(waitDialog("confirmArchive")->findChild<QPushButton*>("delete"));
  QTest::qWait(1);
  // Delete only archives: the job keeps its stage, records who archived it, and the app returns
  // home.
  EXPECT_TRUE(findJob(id)->archived);
  EXPECT_EQ(findJob(id)->archivedBy, QStringLiteral("Al"));
  EXPECT_EQ(findJob(id)->stage, QStringLiteral("parts"));
  EXPECT_FALSE(AppData::i().savePending());  // saved at once
  EXPECT_EQ(top(), home);
}

TEST_F(JobPageTest, DeleteOfAJobGoneMeanwhileWritesNothing) {
  Ticket& t = addJob();
  TicketPage* page = openJob(t.id);
  click(in(page, "deleteJob"));
  QDialog* ask = waitDialog("confirmArchive");
  ASSERT_TRUE(ask);
  // The job is taken out of the list while the question is open. Pressing delete then finds no
  // job, shows the gone message, and leaves both the list and the taken copy unarchived.
  Ticket kept = AppData::i().tickets.takeFirst();
  click(ask->findChild<QPushButton*>("delete"));
  QTest::qWait(1);
  EXPECT_EQ(currentMessage(page), jobGoneText());
  EXPECT_TRUE(AppData::i().tickets.isEmpty());
  EXPECT_FALSE(kept.archived);
}

}  // namespace
