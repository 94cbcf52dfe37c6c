// The job page's time clock and its customer-and-vehicle sheet.

#include <QLineEdit>

#include "app/records/money.h"
#include "job_page_fixture.h"

namespace {

// Label of the clock button, which reads "Clock in", "Clock out" or the job's clocked hours.
QString clockText(QWidget* page) { return page->findChild<QPushButton*>("clock")->text(); }

TEST_F(JobPageTest, ClockInAndOutUnderTheRightName) {
  Ticket& t = addJob();
  t.workOrder = 5001;
  const QString id = t.id;
  TicketPage* page = openJob(id);
  EXPECT_EQ(clockText(page), QStringLiteral("Clock in"));

  // Nobody signed in and no tech on the job: "Tech", with no user id.
  click(in(page, "clock"));
  QTest::qWait(1);
  ASSERT_EQ(findJob(id)->punches.size(), 1);
  EXPECT_EQ(findJob(id)->punches[0].by, QStringLiteral("Tech"));
  EXPECT_TRUE(findJob(id)->punches[0].byId.isEmpty());
  EXPECT_EQ(clockText(page), QStringLiteral("Clock out"));
  EXPECT_EQ(currentMessage(page), QStringLiteral("Tech clocked in on WO 5001 · 2019 Honda Civic."));
  EXPECT_FALSE(AppData::i().savePending());  // written at once
  EXPECT_EQ(page->generation(), 0);          // the tabs stay

  // Two minutes of fixture clock is 2/60 = 0.033 hours. The message shows 0.03, and the button
  // shows 0.0h with one decimal.
  clock.minute += 2;
  click(in(page, "clock"));
  QTest::qWait(1);
  EXPECT_EQ(findJob(id)->punches[0].end, clock);
  EXPECT_EQ(clockText(page), QStringLiteral("0.0h"));
  EXPECT_EQ(currentMessage(page), QStringLiteral("Tech clocked out. 0.03 hrs on this job."));

  // Two people in turn: each sees only the own punch running.
  signIn("Dana", "tech");
  click(in(page, "clock"));
  QTest::qWait(1);
  EXPECT_EQ(clockText(page), QStringLiteral("Clock out"));
  // After switching user and refreshing, the page shows the new user's state: with no running
  // punch of their own, the button shows hours even though the other tech is still clocked in.
  signIn("Sam", "tech");
  page->_refresh();
  EXPECT_EQ(clockText(page), QStringLiteral("0.0h"));
  // Two hours later the new user clocks in and out. The list then holds the finished unsigned
  // punch, the other tech's open punch at index 1 and the new one. The button shows the job's
  // total clocked hours to one decimal.
  clock.hour += 2;
  click(in(page, "clock"));
  click(in(page, "clock"));
  QTest::qWait(1);
  ASSERT_EQ(findJob(id)->punches.size(), 3);
  EXPECT_FALSE(findJob(id)->punches[1].end);  // Dana still on the clock
  EXPECT_EQ(findJob(id)->punches[2].by, QStringLiteral("Sam"));
  // A signed-in user's punch stores both the name and a user id; only the punch made with nobody
  // signed in has an empty id.
  EXPECT_EQ(findJob(id)->punches[2].byId, QStringLiteral("Sam"));
  EXPECT_EQ(clockText(page), QString(fixedText(clockedHours(*findJob(id)), 1) + "h"));
}

TEST_F(JobPageTest, ClockUsesTheJobsTechWhenNobodySignedInAndHidesWhenClosed) {
  Ticket& t = addJob();
  t.techUser = QStringLiteral("Sam");
  const QString id = t.id;
  TicketPage* page = openJob(id);
  click(in(page, "clock"));
  QTest::qWait(1);
  // With nobody signed in, the punch takes the job's assigned tech name instead of "Tech".
  EXPECT_EQ(findJob(id)->punches[0].by, QStringLiteral("Sam"));

  Ticket& closed = addJob(QStringLiteral("closed"));
  // A closed job's page hides the clock.
  EXPECT_FALSE(in(openJob(closed.id), "clock")->isVisibleTo(top()));
}

TEST_F(JobPageTest, SheetWritesAsTypedAndRefreshesWhenClosed) {
  Ticket& t = addJob();
  t.vin = QStringLiteral("OLD");
  const QString id = t.id;
  TicketPage* page = openJob(id);
  click(in(page, "editInfo"));
  QDialog* sheet = waitDialog("infoSheet");
  ASSERT_TRUE(sheet);
  auto input = [&sheet](const char* name) {
    return sheet->findChild<QWidget*>(name)->findChild<QLineEdit*>("input");
  };
  EXPECT_EQ(input("f_vin")->text(), QStringLiteral("OLD"));
  input("f_vin")->clear();
  QTest::keyClicks(input("f_vin"), "1hgcm82633a004352");
  QTest::keyClicks(input("f_milesIn"), "41,800");
  QTest::keyClicks(input("f_email"), "ada@example.com");
  // The VIN is stored upper-cased, but the field keeps the text exactly as typed.
  EXPECT_EQ(findJob(id)->vin, QStringLiteral("1HGCM82633A004352"));  // written while typing
  EXPECT_EQ(input("f_vin")->text(), QStringLiteral("1hgcm82633a004352"));
  EXPECT_EQ(findJob(id)->mileageIn, QStringLiteral("41,800"));
  EXPECT_EQ(findJob(id)->email, QStringLiteral("ada@example.com"));
  click(sheet->findChild<QPushButton*>("done"));
  QTest::qWait(1);
  // Closing the sheet rebuilds the tabs once, as counted by generation, and leaves a pending save
  // rather than saving at once.
  EXPECT_EQ(page->generation(), 1);
  EXPECT_TRUE(AppData::i().savePending());

  // Closed any other way, the tabs are made anew just the same; reopened, it shows the stored VIN.
  click(in(page, "editInfo"));
  sheet = waitDialog("infoSheet");
  EXPECT_EQ(input("f_vin")->text(), QStringLiteral("1HGCM82633A004352"));
  QTest::keyClick(sheet, Qt::Key_Escape);
  QTest::qWait(1);
  EXPECT_EQ(page->generation(), 2);
}

TEST_F(JobPageTest, NewStoryInWarrantyModeOpensTheSheetByItself) {
  AppData::i().shop.mode = QStringLiteral("warranty");
  Ticket& t = addJob();
  // In warranty mode this opening shows the info sheet without any click.
  TicketPage* page = openJob(t.id, 1280, true);
  QDialog* sheet = waitDialog("infoSheet");
  ASSERT_TRUE(sheet);
  click(sheet->findChild<QPushButton*>("done"));
  QTest::qWait(1);
  EXPECT_EQ(page->generation(), 1);

  // Not new, or in the shop modes: no sheet.
  AppData::i().shop.mode = QStringLiteral("both");
  Ticket& other = addJob();
  openJob(other.id, 1280, true);
  // A short wait gives a sheet opened by a queued event time to appear before checking that none
  // did.
  QTest::qWait(20);
  EXPECT_FALSE(dialogOpen("infoSheet"));
}

}  // namespace
