// The stage bar: who may act, every forward move's writes, the pick of who gets the job next,
// check-out with what is missing, and the step back.

#include "app/records/money.h"
#include "job_page_fixture.h"

namespace {

// Returns null when the stage bar has no forward button, as for an unknown stage.
QPushButton* forwardButton(QWidget* page) { return page->findChild<QPushButton*>("forward"); }

// One row of the permission table: who is signed in, the job's stage and assignee, and what the
// bar must show, meaning whether forward is enabled, whether a step-back button exists, and the
// who line.
struct Permission {
  const char* name;
  const char* me;  // "" = nobody signed in
  const char* role;
  const char* stage;
  const char* assignee;  // name = id
  bool enabled;
  bool stepBack;
  const char* who;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const Permission& c, std::ostream* os) { *os << c.name; }

class StageBarPermissions : public JobPageTest, public ::testing::WithParamInterface<Permission> {};

// An empty me skips signing in. The assignee string goes into both assignedTo and assignedId, and
// the who line's non-breaking spaces become plain spaces before it is compared.
TEST_P(StageBarPermissions, ForwardButtonStepBackAndWhoLine) {
  const Permission& c = GetParam();
  if (*c.me) signIn(c.me, c.role);
  Ticket& t = addJob(c.stage);
  t.tag = QStringLiteral("12");
  t.assignedTo = t.assignedId = QString::fromLatin1(c.assignee);
  TicketPage* page = openJob(t.id);
  ASSERT_TRUE(forwardButton(page));
  EXPECT_EQ(forwardButton(page)->isEnabled(), c.enabled);
  EXPECT_EQ(in(page, "sendBack") != nullptr, c.stepBack);
  EXPECT_EQ(in<QLabel>(page, "whoLine")->text().replace(QChar(0xA0), QLatin1Char(' ')),
            QString::fromUtf8(c.who));
}

// The last argument names each instance after its name field, for example
// "Roles/StageBarPermissions.ForwardButtonStepBackAndWhoLine/OtherTech". By the table, a manager
// gets step back and an assigned tech does not, while another tech is disabled and told to wait on
// the assignee.
INSTANTIATE_TEST_SUITE_P(
    Roles, StageBarPermissions,
    ::testing::Values(
        Permission{"Nobody_writeup", "", "", "writeup", "", true, false, "Tag 12"},
        Permission{"Nobody_dispatched", "", "", "dispatched", "", true, true, "Tag 12"},
        Permission{"Manager_assignedElsewhere", "Mo", "manager", "inspecting", "Sam", true, true,
                   "Tag 12  ·  With Sam"},
        Permission{"AssignedTech", "Sam", "tech", "inspecting", "Sam", true, false,
                   "Tag 12  ·  With Sam"},
        Permission{"OtherTech", "Kim", "tech", "inspecting", "Sam", false, false,
                   "Tag 12  ·  With Sam  ·  Waiting on Sam"},
        Permission{"TechOnWriteup", "Kim", "tech", "writeup", "", false, false,
                   "Tag 12  ·  Waiting on service advisor"},
        Permission{"AdvisorOnApproved", "Al", "advisor", "approved", "", true, false, "Tag 12"},
        Permission{"AdvisorOnAssignedApproved", "Al", "advisor", "approved", "Sam", false, false,
                   "Tag 12  ·  With Sam  ·  Waiting on Sam"},
        Permission{"PartsOnParts", "Pat", "parts", "parts", "", true, false, "Tag 12"}),
    [](const auto& info) { return std::string(info.param.name); });

// "inspecting" is shown as step 3 of 8. An unknown stage is shown as step 1 under its raw name,
// with no forward or step-back button.
TEST_F(JobPageTest, StageHeadingAndUnknownStage) {
  Ticket& t = addJob(QStringLiteral("inspecting"));
  t.techUser = QStringLiteral("Sam Ortiz");
  t.advisor = QStringLiteral("Al");
  TicketPage* page = openJob(t.id);
  EXPECT_EQ(in<QLabel>(page, "stageHeading")->text(),
            QStringLiteral("Step 3 of 8: Tech inspecting"));
  // A narrow window may wrap the line only between its pieces.
  EXPECT_EQ(in<QLabel>(page, "whoLine")->text(),
            QStringLiteral("Tech\u00A0Sam\u00A0Ortiz  ·  Advisor\u00A0Al"));

  Ticket& odd = addJob(QStringLiteral("somewhere"));
  page = openJob(odd.id);
  EXPECT_EQ(in<QLabel>(page, "stageHeading")->text(), QStringLiteral("Step 1 of 8: somewhere"));
  EXPECT_FALSE(forwardButton(page));
  EXPECT_FALSE(in(page, "sendBack"));
}

// A line too long for a narrow window wraps between its pieces: no line starts or ends with
// the separator, and none is wider than the bar leaves it.
TEST_F(JobPageTest, WhoLineWrapsBetweenPiecesWithoutADanglingDot) {
  // The names are long enough that widths under 1000 force the who line onto more than one line.
  signIn("Kim", "tech");
  Ticket& t = addJob(QStringLiteral("inspecting"));
  t.tag = QStringLiteral("128");
  t.assignedTo = t.assignedId = QStringLiteral("Bartholomew Richardson");
  t.techUser = QStringLiteral("Christopher Montgomery-Fitzgerald");
  t.advisor = QStringLiteral("Alexandra Konstantinopoulou");
  TicketPage* page = openJob(t.id, 700);
  for (const int width : {700, 640, 1280}) {
    app->resize(width, 800);
    QTest::qWait(5);
    auto* who = in<QLabel>(page, "whoLine");
    const QStringList lines = who->text().split('\n');
    if (width < 1000) EXPECT_GT(lines.size(), 1) << width;
    // Turning each newline back into the separator must rebuild the full one-line text. This
    // proves that wrapping only ever replaces a separator and never breaks a piece.
    EXPECT_EQ(QString(who->text()).replace('\n', "  ·  ").replace(QChar(0xA0), ' '),
              "Tag 128  ·  With Bartholomew Richardson  ·  Tech Christopher Montgomery-Fitzgerald  "
              "·  Advisor Alexandra Konstantinopoulou  ·  Waiting on Bartholomew Richardson")
        << width;
    for (const QString& line : lines) {
      EXPECT_FALSE(line.trimmed().startsWith(u'·') || line.trimmed().endsWith(u'·'))
          << width << ": " << line.toStdString();
      // No line may be wider than the label's contents rect.
      EXPECT_LE(who->fontMetrics().horizontalAdvance(line), who->contentsRect().width()) << width;
    }
    // The label must be tall enough for every wrapped line.
    EXPECT_GE(who->height(), int(lines.size()) * who->fontMetrics().lineSpacing()) << width;
  }
}

// The bar was built while nobody was signed in, so forward is enabled. A tech who signs in
// afterwards is refused when pressing: the stage and chat stay unchanged, the page stays on top,
// the bar is rebuilt disabled and a message is shown.
TEST_F(JobPageTest, RoleIsCheckedAgainWhenTheButtonIsPressed) {
  Ticket& t = addJob(QStringLiteral("writeup"));
  const QString id = t.id;
  TicketPage* page = openJob(id);  // built with nobody signed in: enabled
  ASSERT_TRUE(forwardButton(page)->isEnabled());
  signIn("Kim", "tech");
  click(forwardButton(page));
  EXPECT_EQ(findJob(id)->stage, QStringLiteral("writeup"));
  EXPECT_TRUE(findJob(id)->chat.isEmpty());
  EXPECT_EQ(top(), page);
  EXPECT_FALSE(forwardButton(page)->isEnabled());  // the bar was built again
  EXPECT_EQ(currentMessage(page), QStringLiteral("This step is not yours to take."));
}

// One press of the forward button with one person of each role on the staff list.
struct Move {
  const char* from;
  const char* to;
  const char* assignee;
  const char* note;
};

void PrintTo(const Move& c, std::ostream* os) { *os << c.from << " -> " << c.to; }

class ForwardMoves : public JobPageTest, public ::testing::WithParamInterface<Move> {};

TEST_P(ForwardMoves, MoveWritesStageAssigneeAndNoteThenLeaves) {
  const Move& c = GetParam();
  // With one person in each role, every pick has a single candidate, so no question dialog opens.
  staff({{"Sam", "tech"}, {"Pat", "parts"}, {"Al", "advisor"}, {"Mo", "manager"}});
  signIn("Mo", "manager");
  Ticket& t = addJob(c.from);
  t.techUser = t.techId = QStringLiteral("Sam");
  t.advisor = t.advisorId = QStringLiteral("Al");
  t.workOrder = 5009;
  const QString id = t.id;
  TicketPage* page = openJob(id);
  // After the move the page hands over to home and should be deleted, which the QPointer shows by
  // going null.
  QPointer<TicketPage> guard = page;
  click(forwardButton(page));
  const Ticket* after = findJob(id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->stage, QString::fromLatin1(c.to));
  EXPECT_EQ(after->assignedTo, QString::fromLatin1(c.assignee));
  EXPECT_EQ(after->assignedId, QString::fromLatin1(c.assignee));
  ASSERT_EQ(after->chat.size(), 1);
  EXPECT_EQ(after->chat[0].text, QString::fromUtf8(c.note));
  EXPECT_EQ(after->chat[0].kind, QStringLiteral("note"));
  EXPECT_EQ(after->chat[0].from, QStringLiteral("Mo"));
  EXPECT_EQ(after->chat[0].time, clock);
  EXPECT_EQ(top(), home);
  // For the first row this reads "WO 5009 · 2019 Honda Civic: Waiting for a tech · with Sam".
  EXPECT_EQ(currentMessage(home), QStringLiteral("WO 5009 · 2019 Honda Civic: ") +
                                      stageLabel(c.to) + QStringLiteral(" · with ") + c.assignee);
  EXPECT_TRUE(AppData::i().savePending());
  // The wait lets the page's deletion run before the guard is checked.
  QTest::qWait(1);
  EXPECT_TRUE(guard.isNull());
}

// Each instance is named after its from stage.
INSTANTIATE_TEST_SUITE_P(
    Stages, ForwardMoves,
    ::testing::Values(
        Move{"writeup", "dispatched", "Sam", "Moved to Waiting for a tech · sent to Sam"},
        Move{"dispatched", "inspecting", "Sam", "Moved to Tech inspecting · sent to Sam"},
        Move{"inspecting", "parts", "Pat", "Moved to Parts pricing · sent to Pat"},
        Move{"parts", "advisor", "Al", "Moved to Advisor review · sent to Al"},
        Move{"advisor", "approved", "Sam", "Moved to Approved, in work · sent to Sam"},
        Move{"approved", "invoiced", "Al", "Moved to Invoiced · sent to Al"}),
    [](const auto& info) { return std::string(info.param.from); });

// The first send numbers the job: work order 5001, after which the counter is 5002. The tag
// counter at 999 gives tag "999" and goes to 1 rather than 1000, while the RO is left as it was.
TEST_F(JobPageTest, SendToTechNumbersTheJobOnce) {
  staff({{"Sam", "tech"}});
  AppData::i().shop.nextWorkOrder = 5001;
  AppData::i().shop.nextTag = 999;
  signIn("Al", "advisor");
  Ticket& t = addJob();
  t.ro = QStringLiteral("A-17");
  t.tag = QStringLiteral("4");
  const QString id = t.id;
  click(forwardButton(openJob(id)));
  const Ticket* a = findJob(id);
  EXPECT_EQ(a->workOrder, 5001);
  EXPECT_EQ(a->tag, QStringLiteral("999"));
  EXPECT_EQ(a->ro, QStringLiteral("A-17"));
  EXPECT_EQ(AppData::i().shop.nextWorkOrder, 5002);
  EXPECT_EQ(AppData::i().shop.nextTag, 1);
  EXPECT_EQ(a->advisor, QStringLiteral("Al"));  // the advisor who sent it
  EXPECT_EQ(a->advisorId, QStringLiteral("Al"));
  EXPECT_EQ(a->techUser, QStringLiteral("Sam"));
  EXPECT_EQ(a->techId, QStringLiteral("Sam"));

  // Numbered already: numbers, tag and counters stay.
  Ticket& again = addJob();
  again.workOrder = 4000;
  again.tag = QStringLiteral("7");
  const QString againId = again.id;
  click(forwardButton(openJob(againId)));
  EXPECT_EQ(findJob(againId)->workOrder, 4000);
  EXPECT_EQ(findJob(againId)->tag, QStringLiteral("7"));
  EXPECT_EQ(AppData::i().shop.nextWorkOrder, 5002);
  EXPECT_EQ(AppData::i().shop.nextTag, 1);
}

// Each block below runs one move and checks only what that move writes.
TEST_F(JobPageTest, StageWritesOfTheMiddleMoves) {
  staff({{"Pat", "parts"}, {"Al", "advisor"}, {"Ann", "advisor"}});
  AppData::i().shop.laborRate = 100;
  AppData::i().shop.nextInvoice = 1001;

  // Accept: the tech who accepts becomes the job's tech.
  signIn("Sam", "tech");
  Ticket& d = addJob(QStringLiteral("dispatched"));
  click(forwardButton(openJob(d.id)));
  // tickets[0] is read as the job just added, which is the one that moved.
  EXPECT_EQ(AppData::i().tickets[0].techUser, QStringLiteral("Sam"));

  // Inspection done: inspected, parts person set.
  AppData::i().me.reset();
  // Nobody is signed in now, which the permission table allows. Finishing the inspection marks it
  // done and gives the job to Pat, the only parts person.
  Ticket& i = addJob(QStringLiteral("inspecting"));
  click(forwardButton(openJob(i.id)));
  EXPECT_TRUE(AppData::i().tickets[0].inspectDone);
  EXPECT_EQ(AppData::i().tickets[0].partsUser, QStringLiteral("Pat"));

  // Parts priced: an existing advisor stays, the one picked gets the job.
  Ticket& p = addJob(QStringLiteral("parts"));
  // The advisor name Al is kept while the stored id picks Ann, so the job goes to Ann even though
  // there are two advisors.
  p.advisor = QStringLiteral("Al");
  p.advisorId = QStringLiteral("Ann");  // the stored id picks without asking
  click(forwardButton(openJob(p.id)));
  EXPECT_EQ(AppData::i().tickets[0].advisor, QStringLiteral("Al"));
  EXPECT_EQ(AppData::i().tickets[0].assignedTo, QStringLiteral("Ann"));

  // Approve: open jobs approved, declined stay declined.
  Ticket& a = addJob(QStringLiteral("advisor"));
  // One recommendation per status: open becomes approved, while approved and declined stay as they
  // are.
  for (const char* status : {"open", "approved", "declined"}) {
    Rec r(QStringLiteral("Brakes"), QString::fromLatin1(status), QStringLiteral("now"));
    r.status = QString::fromLatin1(status);
    r.hours = 1;
    a.recs << r;
  }
  const QString approvedId = a.id;
  click(forwardButton(openJob(a.id)));
  const Ticket* ap = findJob(approvedId);
  EXPECT_EQ(ap->recs[0].status, QStringLiteral("approved"));
  EXPECT_EQ(ap->recs[1].status, QStringLiteral("approved"));
  EXPECT_EQ(ap->recs[2].status, QStringLiteral("declined"));

  // Work done: invoice lines from the jobs that are not declined, and an invoice number.
  findJob(approvedId)->advisor = QStringLiteral("Al");
  click(forwardButton(openJob(approvedId)));
  const Ticket* inv = findJob(approvedId);
  EXPECT_EQ(inv->stage, QStringLiteral("invoiced"));
  EXPECT_EQ(inv->lines.size(), 2);
  EXPECT_EQ(inv->invoiceNo, 1001);
  EXPECT_EQ(AppData::i().shop.nextInvoice, 1002);
  EXPECT_EQ(inv->assignedTo, QStringLiteral("Al"));
}

TEST_F(JobPageTest, PickOfWhoGetsTheJob) {
  // Nobody of the role: the job moves on to nobody.
  Ticket& none = addJob();
  // There is no tech on staff and Ghost matches nobody, so the job moves with no assignee. The
  // note and the home message then leave out any "sent to" or "with" part.
  none.techId = QStringLiteral("Ghost");
  const QString noneId = none.id;
  click(forwardButton(openJob(noneId)));
  EXPECT_EQ(findJob(noneId)->stage, QStringLiteral("dispatched"));
  EXPECT_TRUE(findJob(noneId)->assignedTo.isEmpty());
  EXPECT_EQ(findJob(noneId)->chat.last().text, QStringLiteral("Moved to Waiting for a tech"));
  EXPECT_EQ(currentMessage(home), QStringLiteral("WO 5001 · 2019 Honda Civic: Waiting for a tech"));

  // Two: the question lists them; dismissed, nothing changes.
  staff({{"Sam", "tech"}, {"Kim", "tech"}, {"Mo", "manager"}});
  Ticket& two = addJob();
  const QString twoId = two.id;
  TicketPage* page = openJob(twoId);
  click(forwardButton(page));
  QDialog* pick = waitDialog("pickDialog");
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->windowTitle(), QStringLiteral("Send to which technician?"));
  EXPECT_TRUE(pick->findChild<QPushButton*>("pick_1"));
  EXPECT_FALSE(pick->findChild<QPushButton*>("pick_2"));  // managers are never candidates
  // Escape dismisses the question: the stage stays at writeup, no note is written and the page
  // stays on top.
  QTest::keyClick(pick, Qt::Key_Escape);
  QTest::qWait(1);
  EXPECT_EQ(findJob(twoId)->stage, QStringLiteral("writeup"));
  EXPECT_TRUE(findJob(twoId)->chat.isEmpty());
  EXPECT_EQ(top(), page);

  // Chosen: the second one gets it.
  click(forwardButton(page));
  // pick_1 is the second tech, so Kim gets both the assignment and techId.
  click(waitDialog("pickDialog")->findChild<QPushButton*>("pick_1"));
  QTest::qWait(1);
  EXPECT_EQ(findJob(twoId)->assignedTo, QStringLiteral("Kim"));
  EXPECT_EQ(findJob(twoId)->techId, QStringLiteral("Kim"));

  // A stored id that names a manager sends it there without a question.
  Ticket& stored = addJob();
  // A stored techId is used as it is, even one that names a manager, and no question is asked.
  stored.techId = QStringLiteral("Mo");
  const QString storedId = stored.id;
  click(forwardButton(openJob(storedId)));
  EXPECT_FALSE(dialogOpen("pickDialog"));
  EXPECT_EQ(findJob(storedId)->assignedTo, QStringLiteral("Mo"));
}

TEST_F(JobPageTest, CheckOutWithMissingItems) {
  // Builds an invoiced job with no vehicle or customer, five approved recommendations and a punch
  // that is still open. This gives checkoutMissing more than 12 items.
  auto incomplete = [this] {
    Ticket& t = addJob(QStringLiteral("invoiced"));
    t.vehicle.clear();
    t.customer.clear();
    for (int i = 0; i < 5; ++i) {  // 1 + 5 x 2 + invoice items: well over 12
      Rec r(QStringLiteral("Cat"), QStringLiteral("Job %1").arg(i), QStringLiteral("now"));
      r.status = QStringLiteral("approved");
      t.recs << r;
    }
    t.mileageIn = QStringLiteral("42,000");
    t.assignedTo = t.assignedId = QStringLiteral("Al");
    t.punches << Punch{QStringLiteral("Sam"), QStringLiteral("Sam"),
                       DateTime{2026, 3, 7, 9, 0, 0, 0}, std::nullopt};
    return t.id;
  };

  signIn("Al", "advisor");
  const QString id = incomplete();
  ASSERT_GT(checkoutMissing(*findJob(id), AppData::i().shop).size(), 12);
  TicketPage* page = openJob(id);
  click(forwardButton(page));
  QDialog* d = waitDialog("checkoutDialog");
  ASSERT_TRUE(d);
  // The dialog lists only 12 of the missing items.
  EXPECT_EQ(d->findChildren<QLabel*>("missing").size(), 12);
  // An advisor gets no override, only goFix, which returns to the page with the stage unchanged.
  EXPECT_FALSE(d->findChild<QPushButton*>("override"));
  click(d->findChild<QPushButton*>("goFix"));
  QTest::qWait(1);
  EXPECT_EQ(findJob(id)->stage, QStringLiteral("invoiced"));
  EXPECT_EQ(top(), page);

  // The same job is built again and checked out by a manager, who can override.
  page->close();
  signIn("Mo", "manager");
  const QString other = incomplete();
  page = openJob(other);
  click(forwardButton(page));
  click(waitDialog("checkoutDialog")->findChild<QPushButton*>("override"));
  QTest::qWait(1);
  const Ticket* closed = findJob(other);
  EXPECT_EQ(closed->stage, QStringLiteral("closed"));
  // Check-out clears the assignment and stamps closedAt with the test clock. It copies mileageIn
  // into the empty mileageOut and ends the open punch at the same time.
  EXPECT_TRUE(closed->assignedTo.isEmpty());
  EXPECT_TRUE(closed->assignedId.isEmpty());
  EXPECT_EQ(closed->closedAt, clock);
  EXPECT_EQ(closed->mileageOut, QStringLiteral("42,000"));
  EXPECT_EQ(closed->punches[0].end, clock);  // a closed job's hours stop growing
  EXPECT_EQ(closed->chat.last().text, QStringLiteral("Moved to Checked out"));
  EXPECT_EQ(top(), home);
  EXPECT_EQ(currentMessage(home), QStringLiteral("Checked out. The job moved to History, where you "
                                                 "can find it by VIN, RO, tag or customer."));
}

// A complete, invoiced and paid job closes on one press with no dialog, and a mileageOut already
// set is kept.
TEST_F(JobPageTest, CheckOutWithNothingMissingAsksNothing) {
  AppData::i().shop.laborRate = 90;
  Ticket& t = addJob(QStringLiteral("invoiced"));
  t.techUser = QStringLiteral("Sam");
  t.mileageOut = QStringLiteral("50,100");
  t.lines << Line(QStringLiteral("labor"), {}, QStringLiteral("Diag"), {}, 1, 90);
  t.invoiceNo = 1001;
  t.paid = true;
  const QString id = t.id;
  ASSERT_TRUE(checkoutMissing(t, AppData::i().shop).isEmpty());
  click(forwardButton(openJob(id)));
  EXPECT_FALSE(dialogOpen("checkoutDialog"));
  EXPECT_EQ(findJob(id)->stage, QStringLiteral("closed"));
  EXPECT_EQ(findJob(id)->mileageOut, QStringLiteral("50,100"));
}

// Stepping back moves only the stage, keeps the assignee and notes the move. The page stays and is
// rebuilt once, and at step 1 there is no step-back button.
TEST_F(JobPageTest, SendBackAStepKeepsEverythingButTheStage) {
  Ticket& t = addJob(QStringLiteral("dispatched"));
  t.assignedTo = t.assignedId = QStringLiteral("Sam");
  const QString id = t.id;
  TicketPage* page = openJob(id);
  click(in(page, "sendBack"));
  const Ticket* a = findJob(id);
  EXPECT_EQ(a->stage, QStringLiteral("writeup"));
  EXPECT_EQ(a->assignedTo, QStringLiteral("Sam"));
  EXPECT_EQ(a->chat.last().text, QStringLiteral("Moved to Write-up · sent to Sam"));
  EXPECT_EQ(top(), page);
  EXPECT_EQ(page->generation(), 1);
  EXPECT_FALSE(in(page, "sendBack"));  // step 1 now

  // Pressed by somebody who may not (signed in after the bar was built): nothing moves.
  findJob(id)->stage = QStringLiteral("parts");
  page->_refresh();
  signIn("Kim", "tech");
  click(in(page, "sendBack"));
  EXPECT_EQ(findJob(id)->stage, QStringLiteral("parts"));
}

// The job is removed while the pick question is open: choosing afterwards does not use a work
// order number and shows the job-gone message.
TEST_F(JobPageTest, JobGoneDuringThePickWritesNothing) {
  staff({{"Sam", "tech"}, {"Kim", "tech"}});
  Ticket& t = addJob();
  const WarrantyInput untouched = t.w;
  TicketPage* page = openJob(t.id);
  const qint64 next = AppData::i().shop.nextWorkOrder;
  click(forwardButton(page));
  QDialog* pick = waitDialog("pickDialog");
  ASSERT_TRUE(pick);
  AppData::i().tickets.clear();  // gone, and the cloud has not told the page yet
  click(pick->findChild<QPushButton*>("pick_0"));
  QTest::qWait(1);
  EXPECT_EQ(AppData::i().shop.nextWorkOrder, next);
  EXPECT_EQ(currentMessage(page), jobGoneText());
}

}  // namespace

namespace {

// From the home page: a new job goes through all eight stages by the people whose turn it is,
// is clocked, edited in its sheet, checked out by a manager over what is missing, and deleted.
TEST_F(JobPageTest, WholeRoadFromTheHomePage) {
  // One person per role, so each forward press goes to a single candidate without a question.
  staff({{"Sam", "tech"}, {"Pat", "parts"}, {"Al", "advisor"}, {"Mo", "manager"}});
  AppData::i().shop.laborRate = 100;
  signIn("Al", "advisor");
  open(1280, 800);
  // _new creates a job and opens its page on top, where its id is read.
  home->_new();
  QTest::qWait(1);
  auto page = [this] { return qobject_cast<TicketPage*>(top()); };
  ASSERT_TRUE(page());
  const QString id = page()->ticketId();

  click(in(page(), "editInfo"));
  QDialog* sheet = waitDialog("infoSheet");
  ASSERT_TRUE(sheet);
  // The vehicle is typed into the info sheet's field and saved with done.
  QTest::keyClicks(sheet->findChild<QWidget*>("f_vehicle")->findChild<QLineEdit*>("input"),
                   "2018 Ram 1500");
  click(sheet->findChild<QPushButton*>("done"));
  QTest::qWait(1);
  EXPECT_EQ(findJob(id)->vehicle, QStringLiteral("2018 Ram 1500"));

  // Each step gives who presses forward and the stage the job must reach.
  const struct {
    const char* who;
    const char* role;
    const char* next;
  } road[] = {{"Al", "advisor", "dispatched"}, {"Sam", "tech", "inspecting"},
              {"Sam", "tech", "parts"},        {"Pat", "parts", "advisor"},
              {"Al", "advisor", "approved"},   {"Sam", "tech", "invoiced"}};
  for (const auto& step : road) {
    signIn(step.who, step.role);
    // Every move returns to home, so the job is reopened for the next person.
    if (top() == home) {
      home->_open(*findJob(id));
      QTest::qWait(1);
    }
    ASSERT_TRUE(page());
    // Sam clocks in before finishing the inspection; the punch stays open until check-out ends it.
    if (QString::fromLatin1(step.next) == QLatin1String("parts")) {
      click(in(page(), "clock"));  // Sam clocks in while inspecting, and stays on the clock
      QTest::qWait(1);
    }
    // The forward button must be enabled for the person whose turn it is.
    ASSERT_TRUE(in<QPushButton>(page(), "forward")->isEnabled()) << step.who;
    click(in(page(), "forward"));
    QTest::qWait(1);
    EXPECT_EQ(findJob(id)->stage, QString::fromLatin1(step.next));
    EXPECT_EQ(top(), home);
  }

  // The manager overrides the missing items at check-out.
  signIn("Mo", "manager");
  home->_open(*findJob(id));
  QTest::qWait(1);
  click(in(page(), "forward"));
  click(waitDialog("checkoutDialog")->findChild<QPushButton*>("override"));
  QTest::qWait(1);
  const Ticket* closed = findJob(id);
  EXPECT_EQ(closed->stage, QStringLiteral("closed"));
  // Seven notes: six forward moves plus the check-out.
  EXPECT_EQ(closed->chat.size(), 7);
  ASSERT_EQ(closed->punches.size(), 1);
  // The open punch ends at the moment the job closes.
  EXPECT_EQ(closed->punches[0].end, closed->closedAt);

  // Reopening shows the closed view, where deleteJob asks for confirmation before archiving.
  home->_open(*findJob(id));
  QTest::qWait(1);
  ASSERT_TRUE(in(page(), "closedView"));
  click(in(page(), "deleteJob"));
  click(waitDialog("confirmArchive")->findChild<QPushButton*>("delete"));
  QTest::qWait(1);
  // Deleting archives the job rather than removing it, so findJob still finds it, marked with who
  // archived it.
  EXPECT_TRUE(findJob(id)->archived);
  EXPECT_EQ(findJob(id)->archivedBy, QStringLiteral("Mo"));
  EXPECT_EQ(top(), home);
}

}  // namespace
