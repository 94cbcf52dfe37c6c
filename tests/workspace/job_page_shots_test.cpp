// Pictures of the job page to look at: every mode, every stage, the checked-out view and the
// page's dialogs, 1280 and 700 pixels wide. Saved under /tmp/shots/jobpage.

#include <QDir>

#include "job_page_fixture.h"

namespace {

// Creates the folder on every call, so the first shot of a run has somewhere to go. It then saves
// the widget's grab as a PNG named after the shot. A save that returns false fails the
// expectation, and the run goes on to the next shot.
void shoot(QWidget* w, const QString& name) {
  const QString dir = QStringLiteral("/tmp/shots/jobpage");
  QDir().mkpath(dir);
  EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The width is the test parameter, so the whole sequence of shots runs once for each instantiated
// width.
class JobPageShots : public JobPageTest, public ::testing::WithParamInterface<int> {
 protected:
  // Each call prepends a new job to the store, so earlier jobs stay behind it. It fills in the
  // work order, tag, tech, advisor and assignee, and gives the job a long vehicle name that the
  // header must fit at both widths.
  Ticket& job(const QString& stage) {
    Ticket& t = addJob(stage);
    t.workOrder = 5012;
    t.tag = QStringLiteral("38");
    t.techUser = t.techId = QStringLiteral("Sam Ortega");
    t.advisor = t.advisorId = QStringLiteral("Alicia Brandt");
    t.assignedTo = t.assignedId = QStringLiteral("Sam Ortega");
    t.vehicle = QStringLiteral("2021 Toyota Highlander XLE 3.5L V6 AWD");
    return t;
  }
  // The parameter width is used twice: openJob uses it only if no window is open yet, and the
  // resize applies it (760 high) on later calls too. The wait lets the layout settle before a
  // grab.
  void showJob(const QString& id) {
    openJob(id, GetParam());
    app->resize(GetParam(), 760);
    QTest::qWait(20);
  }
};

TEST_P(JobPageShots, ModesStagesAndDialogs) {
  const int width = GetParam();
  const QString w = QString::number(width);
  signIn("Kim Vo", "tech");
  // Three shots are taken as a tech, one per shop mode, each on a fresh inspecting job. The page
  // is popped after each, so the next mode opens its own page.
  for (const char* mode : {"warranty", "shop", "both"}) {
    AppData::i().shop.mode = QString::fromLatin1(mode);
    showJob(job(QStringLiteral("inspecting")).id);
    shoot(app.get(), QStringLiteral("mode-%1-%2").arg(mode, w));
    app->pages()->pop();
  }
  AppData::i().shop.mode = QStringLiteral("both");
  signIn("Mo Reyes", "manager");
  // The stage's zero-based index plus one goes into the file name, so the first stage is saved as
  // "stage-1-…" and the files sort in stage order.
  for (const Stage& s : stages()) {
    Ticket& t = job(s.key);
    // Only the closed stage is given checkout details: mileage, an approved recommendation, a
    // drop-off authorisation, a correction and the paid flag. These fill the checked-out view.
    if (s.key == QLatin1String("closed")) {
      t.closedAt = clock;
      t.mileageIn = QStringLiteral("48,210");
      t.mileageOut = QStringLiteral("48,226");
      t.customer = QStringLiteral("Ada Lane");
      Rec r(QStringLiteral("Brakes"), QStringLiteral("Front pads and rotors replacement"),
            QStringLiteral("now"));
      r.status = QStringLiteral("approved");
      r.est = 486.5;
      t.recs << r;
      Auth a;
      a.kind = QStringLiteral("dropoff");
      a.name = QStringLiteral("Ada Lane");
      a.how = QStringLiteral("By phone");
      a.time = clock;
      t.auths << a;
      Msg m;
      m.time = clock;
      m.text = QStringLiteral("Mileage out was 48,226, not 48,262.");
      m.from = QStringLiteral("Alicia Brandt");
      t.corrections << m;
      t.paid = true;
    }
    showJob(t.id);
    shoot(app.get(), QStringLiteral("stage-%1-%2-%3").arg(stageIndex(s.key) + 1).arg(s.key, w));
    // On an invoiced job the forward button opens the checkout dialog. Escape closes it without
    // checking out, so the page pops as it was.
    if (s.key == QLatin1String("invoiced")) {
      click(top()->findChild<QPushButton*>("forward"));
      QDialog* d = waitDialog("checkoutDialog");
      ASSERT_TRUE(d);
      QTest::qWait(20);
      shoot(d, QStringLiteral("checkout-dialog-%1").arg(w));
      QTest::keyClick(d, Qt::Key_Escape);
      QTest::qWait(1);
    }
    if (s.key == QLatin1String("writeup")) {
      // Two techs are on staff and the job's tech is cleared, which makes the forward button show
      // the pick dialog. After Escape, the info sheet is opened from the same page.
      staff({{"Sam Ortega", "tech"}, {"Kim Vo", "tech"}});
      findJob(t.id)->techId.clear();
      click(top()->findChild<QPushButton*>("forward"));
      QDialog* d = waitDialog("pickDialog");
      ASSERT_TRUE(d);
      QTest::qWait(20);
      shoot(d, QStringLiteral("pick-dialog-%1").arg(w));
      QTest::keyClick(d, Qt::Key_Escape);
      QTest::qWait(1);
      click(top()->findChild<QWidget*>("editInfo"));
      QDialog* sheet = waitDialog("infoSheet");
      ASSERT_TRUE(sheet);
      QTest::qWait(20);
      shoot(sheet, QStringLiteral("sheet-%1").arg(w));
      QTest::keyClick(sheet, Qt::Key_Escape);
      QTest::qWait(1);
    }
    app->pages()->pop();
  }
}

// Each test in the suite runs at 1280 and at 700 pixels wide.
INSTANTIATE_TEST_SUITE_P(Widths, JobPageShots, ::testing::Values(1280, 700));

}  // namespace
