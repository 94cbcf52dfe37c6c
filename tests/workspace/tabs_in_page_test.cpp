// The write-up and inspect tabs inside the job page: their page-wide actions refresh the page,
// which makes every tab anew from the job.

#include <QDialog>
#include <QPlainTextEdit>

#include "app/ui/controls.h"
#include "app/workspace/inspect_tab.h"
#include "app/workspace/recs.h"
#include "app/workspace/tell_it_card.h"
#include "app/workspace/write_up_tab.h"
#include "tests/workspace/job_page_fixture.h"

// Opens a real job page and checks that the tell-it card in the inspect tab and the alignment
// button each end in a refresh that rebuilds every tab from the store. The page's generation
// counts refreshes, so the test waits for 1 and then for 2. After each refresh it fetches the tab
// views again, since the pointers it held before name the replaced tabs.
class TabsInPageTest : public JobPageTest {};

TEST_F(TabsInPageTest, TellItAndAlignmentRefreshTheWholePage) {
  const QString id = addJob().id;
  TicketPage* page = openJob(id);
  auto* writeUp = qobject_cast<WriteUpTab*>(page->tabView(0));
  auto* inspect = qobject_cast<InspectTab*>(page->tabView(1));
  ASSERT_TRUE(writeUp);
  ASSERT_TRUE(inspect);

  TellItCard* card = inspect->tellIt();
  static_cast<QPlainTextEdit*>(card->field()->input())
      ->setPlainText("Right rear 2/32, customer says it shakes on the highway");
  click(card->goButton());
  QDialog* d = waitDialog("tellItResult");
  ASSERT_TRUE(d);
  click(d->findChild<QPushButton*>("ok"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->generation() == 1; }, 2000));
  QTest::qWait(1);

  // The old pointers name the tabs from before the refresh, so both are fetched from the page
  // again.
  writeUp = qobject_cast<WriteUpTab*>(page->tabView(0));
  inspect = qobject_cast<InspectTab*>(page->tabView(1));
  ASSERT_TRUE(writeUp && inspect);
  const Ticket& t = AppData::i().tickets.first();
  ASSERT_EQ(t.concerns.size(), 1);
  EXPECT_EQ(writeUp->findChild<Field*>("concernText")->text(), t.concerns[0].text);
  EXPECT_EQ(inspect->findChild<QWidget*>("tire_RR")->findChild<QLabel*>("treadText")->text(),
            "2/32");

  click(inspect->findChild<QPushButton*>("recommendAlignment"));
  // The alignment button refreshes the page once more, which makes the generation 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->generation() == 2; }, 2000));
  EXPECT_EQ(currentMessage(page), "Added to recommended jobs.");
  QTest::qWait(1);
  inspect = qobject_cast<InspectTab*>(page->tabView(1));
  ASSERT_TRUE(inspect);
  EXPECT_EQ(inspect->recs()->cards().size(), 1);
}
