/*
 * Drives InspectTab through its widgets the way a person at the bench would, then checks what
 * lands in the fixture's job and in AppData::i(). Tire boxes, pad readings, grade buttons and All
 * OK feed the checklist marks and the recommended jobs. RecCards then edit each job's name, price,
 * parts and status. The picker adds catalogue or canned jobs, and buttons convert the job to an
 * invoice or print the inspection report. Widgets are found by object name, so those names are
 * part of what is tested.
 */
#include "app/workspace/inspect_tab.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

#include "app/records/checklist.h"
#include "app/records/money.h"
#include "app/ui/controls.h"
#include "app/workspace/recs.h"
#include "app/workspace/tab_widgets.h"
#include "tests/workspace/workspace_fixture.h"

using tabs::Drop;

// Adds helpers that find rows and dropdowns by object name and act on them as a user would;
// changed counts the calls of the change callback given to the tab.
class InspectTabTest : public WorkspaceTest {
 protected:
  // The callback only increments changed, so tests can assert how many times the tab reported a
  // change.
  InspectTab* makeTab() {
    tab = show(new InspectTab(
        QStringLiteral("job1"), [this] { ++changed; }, app.get()));
    return tab;
  }
  // Chooses the entry with this text in a dropdown, as a person would.
  static void choose(QComboBox* drop, const QString& text) {
    // A fatal assertion here returns from this helper only; the calling test keeps running.
    ASSERT_TRUE(drop);
    const int i = drop->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    drop->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, so the helper emits it by hand to reach whatever
    // the tab connects to that signal.
    Q_EMIT drop->activated(i);
  }
  // Tire boxes are named tire_ plus a position such as LF, RF, RR or SP, and hold Drops named by
  // role (pad, psi, tread); the result is null when the box has no such drop, as the spare has no
  // pad drop.
  Drop* tireDrop(const QString& pos, const QString& which) const {
    return tab->findChild<QWidget*>("tire_" + pos)->findChild<Drop*>(which);
  }
  // An item row may be absent while its section is closed, so on a miss this opens every section
  // that lists the name and looks again.
  QWidget* item(const QString& name) {
    QWidget* row = tab->findChild<QWidget*>("item_" + name);
    if (!row) {
      for (const MpiSection& s : MpiSection::all())
        if (s.items.contains(name)) tab->toggleSection(s.title);
      row = tab->findChild<QWidget*>("item_" + name);
    }
    return row;
  }
  // Grade buttons are named grade_ plus the code; these tests use g, y, r and na.
  void grade(const QString& name, const QString& g) {
    click(item(name)->findChild<QPushButton*>("grade_" + g));
  }
  // Returns a pointer into the recs list of the first stored ticket, or null, so it must be read
  // again after the list changes.
  const Rec* recFor(const QString& itemName) const {
    for (const Rec& r : AppData::i().tickets[0].recs)
      if (r.item == itemName) return &r;
    return nullptr;
  }

  // QPointer turns null when the tab is deleted, as the report test does before it builds a new
  // tab.
  QPointer<InspectTab> tab;
  int changed = 0;
};

TEST_F(InspectTabTest, PadReadingsFeedTheChecklist) {
  makeTab();
  const QString front = QStringLiteral("Front brake pads");
  // Traced through the rows: after LF 4 and RF 7 the front mark holds 4 mm yellow, so the thinner
  // reading wins. LF 2 turns the mark red and the job now. Clearing LF leaves RF's 7 mm green with
  // no job, and clearing RF as well keeps that mark.
  const struct {
    const char* pos;
    const char* entry;
    std::optional<qint64> mm;
    const char* grade;
    const char* priority;  // empty: no recommended job
  } steps[] = {
      {"LF", "4 mm pad", 4, "y", "soon"},
      {"RF", "7 mm pad", 4, "y", "soon"},
      {"LF", "2 mm pad", 2, "r", "now"},
      {"LF", "Brake pad: not checked", 7, "g", ""},
      {"RF", "Brake pad: not checked", 7, "g", ""},  // neither reading: the mark stays
  };
  for (const auto& s : steps) {
    choose(tireDrop(s.pos, "pad"), s.entry);
    const Mark m = job().mpi.value(front);
    EXPECT_EQ(m.mm, s.mm) << s.pos << " " << s.entry;
    EXPECT_EQ(m.grade, s.grade) << s.pos << " " << s.entry;
    const Rec* r = recFor(front);
    EXPECT_EQ(r ? r->priority : QString(), s.priority) << s.pos << " " << s.entry;
  }
  // Front wheel pads feed only the front item; the rear item gets no thickness.
  EXPECT_FALSE(job().mpi.value("Rear brake pads / shoes").mm.has_value());
}

TEST_F(InspectTabTest, TireBoxesGradeTreadAndPressure) {
  // Set before the tab is built so the spare box grades against a rear spec of 30.
  job().specRear = 30;
  makeTab();
  EXPECT_FALSE(tireDrop("SP", "pad"));
  const struct {
    const char* entry;
    QColor ground;
  } pressures[] = {{"41 psi", tabs::kSoon}, {"42 psi", tabs::kNow}, {"32 psi", tabs::kGood}};
  // Only the background color is checked here; 41 and 42 psi are one apart yet fall in different
  // bands.
  for (const auto& p : pressures) {
    choose(tireDrop("LF", "psi"), p.entry);
    EXPECT_EQ(tireDrop("LF", "psi")->ground(), p.ground) << p.entry;
  }
  // The spare is graded against the rear spec.
  choose(tireDrop("SP", "psi"), "36 psi");
  // 36 psi against the rear spec of 30 grades soon, so the spare uses the rear spec.
  EXPECT_EQ(tireDrop("SP", "psi")->ground(), tabs::kSoon);
  choose(tireDrop("RR", "tread"), "2/32\"");
  EXPECT_EQ(tab->findChild<QWidget*>("tire_RR")->findChild<QLabel*>("treadText")->text(), "2/32");
  // A 2/32 reading shows without the inch mark and paints the tread drop with white ink.
  EXPECT_EQ(tireDrop("RR", "tread")->ink(), QColor(Qt::white));
  choose(tireDrop("RR", "tread"), "Tread: not checked");
  // The not-checked entry clears the stored tread instead of storing zero.
  EXPECT_FALSE(job().tires.value("RR").tread.has_value());

  choose(tab->findChild<Drop*>("specFront"), "Front 40 psi");
  EXPECT_EQ(job().specFront, 40);
  choose(tab->findChild<Drop*>("specFront"), "Front spec: not checked");
  // Not checked puts the front spec back to 35 rather than leaving it empty.
  EXPECT_EQ(job().specFront, 35);
  // A stored value outside the list shows the label.
  job().specRear = 90;
  tab->refresh();
  // 90 matches no entry in the list, so the drop falls back to its label.
  EXPECT_EQ(tab->findChild<Drop*>("specRear")->shownText(), "Rear spec");
}

TEST_F(InspectTabTest, GradeButtonsDriveTheRecommendedJob) {
  makeTab();
  // A yellow grade creates a job with priority soon and shows the item's note field.
  grade("Brake fluid", "y");
  ASSERT_TRUE(recFor("Brake fluid"));
  EXPECT_EQ(recFor("Brake fluid")->priority, "soon");
  QWidget* note = item("Brake fluid")->findChild<QWidget*>("note");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisible());
  QTest::keyClicks(static_cast<Field*>(note)->input(), "Dark fluid");
  // Red on the same item moves the existing job to now.
  grade("Brake fluid", "r");
  EXPECT_EQ(recFor("Brake fluid")->priority, "now");
  grade("Brake fluid", "r");  // a second tap clears the grade
  EXPECT_EQ(job().mpi.value("Brake fluid").grade, "");
  EXPECT_FALSE(recFor("Brake fluid"));
  EXPECT_FALSE(note->isVisible());
  // The note text survives the cleared grade; only the field is hidden.
  EXPECT_EQ(job().mpi.value("Brake fluid").note, "Dark fluid");

  // A job the customer answered survives OK and N/A; an open one does not.
  grade("Horn", "y");
  grade("Parking brake", "y");
  for (Rec& r : job().recs)
    if (r.item == "Horn") r.status = QStringLiteral("approved");
  grade("Horn", "g");
  grade("Parking brake", "na");
  EXPECT_TRUE(recFor("Horn"));
  EXPECT_FALSE(recFor("Parking brake"));
  // Grade changes queue a save but never call the tab's change callback.
  EXPECT_TRUE(AppData::i().savePending());
  EXPECT_EQ(changed, 0);
}

TEST_F(InspectTabTest, AllOkFillsOnlyUngradedItemsAndCounts) {
  // Set up before the tab exists: a red item with its job, plus a mark for a name outside the
  // checklist, which the header still counts.
  job().mpi.set("Front wiper blades", Mark("r", "Streaks"));
  syncRec(job(), "Front wiper blades", "r");
  job().mpi.set("Not in the list", Mark("g", ""));
  makeTab();
  auto header = [this] { return tab->findChild<QLabel*>("checklistHeader")->text(); };
  // 2 of 72: the red wiper mark and the extra mark both count as checked.
  EXPECT_EQ(header(), "Checklist  ·  2 of 72 checked");
  grade("Parking brake", "na");
  click(tab->findChild<QPushButton*>("allOk"));
  // All OK leaves already graded items alone, red and N/A alike, and the red item's job stays.
  EXPECT_EQ(job().mpi.value("Front wiper blades").grade, "r");
  EXPECT_EQ(job().mpi.value("Parking brake").grade, "na");
  EXPECT_TRUE(recFor("Front wiper blades"));
  // 73 of 72: every listed item now has a grade and the mark outside the list still counts, so the
  // count can exceed the total.
  EXPECT_EQ(header(), "Checklist  ·  73 of 72 checked");
  QStringList summaries;
  for (QLabel* l : tab->findChildren<QLabel*>("sectionSummary")) summaries << l->text();
  EXPECT_EQ(summaries[0], "7 OK  ·  0 soon  ·  0 now  ·  8 items");
}

TEST_F(InspectTabTest, PadRowClearsTheThicknessAndOffersTheAxleReading) {
  makeTab();
  choose(tireDrop("LF", "pad"), "5 mm pad");
  choose(tireDrop("RF", "pad"), "8 mm pad");
  QWidget* row = item("Front brake pads")->findChild<QWidget*>("padRow");
  auto* drop = row->findChild<Drop*>("padDrop");
  auto* use = row->findChild<QPushButton*>("usePad");
  // With LF 5 and RF 8 the item takes the thinner 5 mm with its soon grade, and the Use button
  // stays hidden because that reading is already shown.
  EXPECT_EQ(drop->shownText(), "5 mm  soon");
  EXPECT_FALSE(use->isVisible());
  // Clearing the thickness keeps the grade and the job, and the Use button then offers the axle's
  // reading again.
  choose(drop, "mm: not checked");
  EXPECT_FALSE(job().mpi.value("Front brake pads").mm.has_value());
  EXPECT_EQ(job().mpi.value("Front brake pads").grade, "y");
  EXPECT_TRUE(recFor("Front brake pads"));
  ASSERT_TRUE(use->isVisible());
  EXPECT_EQ(use->text(), "Use 5 mm");
  click(use);
  // Use puts back 5 mm and leaves the grade yellow.
  EXPECT_EQ(job().mpi.value("Front brake pads").mm, 5);
  EXPECT_EQ(job().mpi.value("Front brake pads").grade, "y");
  // Picking a thickness in the row regrades the item: 1 mm moves the job to now.
  choose(drop, "1 mm  now");
  EXPECT_EQ(recFor("Front brake pads")->priority, "now");
}

TEST_F(InspectTabTest, RecCardRewritesOnlyAGeneratedCorrection) {
  syncRec(job(), "Rear wiper blade", "y");
  syncRec(job(), "Horn", "y");
  makeTab();
  const Rec wiper = *recFor("Rear wiper blade");
  // A generated correction is "Recommend" followed by the job name with its first letter in lower
  // case, as the battery case shows next.
  EXPECT_EQ(wiper.correction, "Recommend wiper blade replacement");
  RecCard* card = tab->recs()->card(wiper.id);
  // Changing the job rewrites the correction because it still equals the text generated for the
  // old job.
  choose(card->jobChoice(), "Battery replacement");
  EXPECT_EQ(recFor("Rear wiper blade")->job, "Battery replacement");
  EXPECT_EQ(recFor("Rear wiper blade")->correction, "Recommend battery replacement");
  auto* correction = card->findChild<Field*>("recCorrection");
  EXPECT_EQ(correction->text(), "Recommend battery replacement");
  // Typed text no longer matches a generated correction, so the next job change keeps it.
  static_cast<QPlainTextEdit*>(correction->input())->setPlainText("Replace the blade");
  choose(card->jobChoice(), "Cabin air filter replacement");
  EXPECT_EQ(recFor("Rear wiper blade")->correction, "Replace the blade");

  // A name outside the catalogue leads its own list.
  QComboBox* horn = tab->recs()->card(recFor("Horn")->id)->jobChoice();
  // The Horn job name is not in the catalogue, so it comes first, and the list holds 225 entries:
  // the 224 that the picker test counts, plus this one.
  EXPECT_EQ(horn->itemText(0), "Horn - repair");
  EXPECT_EQ(horn->count(), 225);
  EXPECT_EQ(horn->itemText(1), JobCat::allJobs().first());
}

TEST_F(InspectTabTest, RecCardPricesAndParts) {
  AppData::i().shop.laborRate = 120;
  Rec r(QStringLiteral("Added"), QStringLiteral("Coolant flush"), QStringLiteral("later"));
  r.est = 99;
  job().recs = {r};
  makeTab();
  RecCard* card = tab->recs()->card(r.id);
  auto* labor = card->findChild<QLabel*>("recLabor");
  auto* price = card->findChild<QLabel*>("recPrice");
  // With no hours the labor line hides and the price falls back to the estimate of 99.
  EXPECT_FALSE(labor->isVisible());
  EXPECT_EQ(price->text(), "$99.00");
  auto hours = card->findChild<NumField*>("recHours")->input();
  QTest::keyClicks(hours, "1.5");
  // 1.5 hours at 120 is 180, which then replaces the estimate as the price.
  EXPECT_EQ(labor->text(), "Labor: 1.5 hrs x $120.00 = $180.00");
  EXPECT_EQ(price->text(), "$180.00");
  // keyClicks appends, so the field is cleared first; 2 hours at 120 gives 240.
  hours->clear();
  QTest::keyClicks(hours, "2");
  EXPECT_EQ(labor->text(), "Labor: 2.0 hrs x $120.00 = $240.00");

  auto* noParts = card->findChild<QPushButton*>("noParts");
  auto* partNo = card->findChild<Field*>("recPartNo");
  EXPECT_EQ(noParts->text(), "No parts");
  // No parts hides the part number; typing a parts price then clears the flag, hides the button
  // and shows the part number again.
  click(noParts);
  EXPECT_TRUE(job().recs[0].noParts);
  EXPECT_EQ(noParts->text(), "No parts needed (tap to undo)");
  EXPECT_FALSE(partNo->isVisible());
  QTest::keyClicks(card->findChild<NumField*>("recPartsPrice")->input(), "40");
  EXPECT_FALSE(job().recs[0].noParts);
  EXPECT_FALSE(noParts->isVisible());
  EXPECT_TRUE(partNo->isVisible());

  // With the rate at zero the labor line explains where the rate is set, and the price is the
  // parts alone, 40.
  AppData::i().shop.laborRate = 0;
  tab->refresh();
  EXPECT_EQ(
      labor->text(),
      "Labor: 2.0 hrs. The manager sets the labor rate in Shop settings and the price fills in.");
  EXPECT_EQ(price->text(), "$40.00");
}

// Declined work beside a flat-priced hand line: its card and the summary value it at the rate the
// job was invoiced at, as the repair order and the reports do, and a later rate change moves
// nothing.
TEST_F(InspectTabTest, DeclinedWorkOnAnInvoicedJobKeepsItsRate) {
  AppData::i().shop.laborRate = 160;
  Rec pump(QStringLiteral("Cooling"), QStringLiteral("Water pump replacement"),
           QStringLiteral("soon"));
  pump.status = QStringLiteral("declined");
  pump.hours = 2;
  job().recs = {pump};
  job().lines = {Line("labor", "hand", "Timing belt job (flat price)", "", 1, 385)};
  // Invoicing at 160 fixes this job's rate, so the rate of 175 set afterwards moves nothing. The
  // card shows 2 hours at 160, which is 320. summaryPrice also reads 320, without the 385 hand
  // line.
  invoiceFromRecs(job(), AppData::i().shop);
  AppData::i().shop.laborRate = 175;
  makeTab();
  RecCard* card = tab->recs()->card(pump.id);
  EXPECT_EQ(card->findChild<QLabel*>("recPrice")->text(), "$320.00");
  EXPECT_EQ(card->findChild<QLabel*>("recLabor")->text(), "Labor: 2.0 hrs x $160.00 = $320.00");
  EXPECT_EQ(tab->findChild<QLabel*>("summaryPrice")->text(), "$320.00");
}

TEST_F(InspectTabTest, StatusSegmentsAndRemoval) {
  Rec r(QStringLiteral("x"), QStringLiteral("Oil"), QStringLiteral("later"));
  r.status = QStringLiteral("maybe");
  syncRec(job(), "Horn", "r");
  job().mpi.set("Horn", Mark("r", ""));
  job().recs << r;
  makeTab();
  RecCard* card = tab->recs()->card(r.id);
  // "maybe" is none of the three statuses, so no segment starts checked.
  for (const char* s : {"status_open", "status_approved", "status_declined"})
    EXPECT_FALSE(card->findChild<QPushButton*>(s)->isChecked()) << s;
  click(card->findChild<QPushButton*>("status_approved"));
  EXPECT_EQ(job().recs[1].status, "approved");
  EXPECT_TRUE(card->findChild<QPushButton*>("status_approved")->isChecked());
  // Summary and cards in priority order: the "now" job first.
  QTest::qWait(1);
  QStringList names;
  for (QLabel* l : tab->findChildren<QLabel*>("summaryName"))
    if (l->isVisibleTo(tab)) names << l->text();
  // Horn, graded red with priority now, comes ahead of Oil at priority later.
  EXPECT_EQ(names, QStringList({"Horn - repair", "Oil"}));

  click(tab->recs()->card(recFor("Horn")->id)->findChild<QWidget*>("removeRec"));
  QTest::qWait(1);
  EXPECT_FALSE(recFor("Horn"));
  // Removing a job leaves its checklist grade as it was; only the job and its card go.
  EXPECT_EQ(job().mpi.value("Horn").grade, "r");
  EXPECT_EQ(tab->recs()->cards().size(), 1);
}

TEST(JobPicker, SearchAndTheAddRow) {
  JobPicker picker(JobCat::allJobs());
  // Traced through the rows: an add row for the trimmed text leads the list unless the text equals
  // a catalogue name exactly, case included. That is why "Coolant flush" shows no add row and
  // "coolant flush" does. Blank text shows nothing.
  const struct {
    const char* typed;
    QStringList rows;
  } cases[] = {
      {"flush", {"Add \"flush\"", "Brake system flush", "Coolant flush", "Power steering flush"}},
      {"Coolant flush", {"Coolant flush"}},
      {"coolant flush", {"Add \"coolant flush\"", "Coolant flush"}},
      {"   ", {}},
      {" flywheel ", {"Add \"flywheel\"", "Dual mass flywheel replacement"}},
  };
  for (const auto& c : cases) {
    picker.search()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(picker.rows(), c.rows) << c.typed;
  }
  picker.search()->clear();
  // An empty search lists the whole catalogue, 224 jobs.
  EXPECT_EQ(picker.rows().size(), 224);
}

TEST_F(InspectTabTest, AddAServiceTwiceAddsTwoJobs) {
  makeTab();
  for (int round = 0; round < 2; ++round) {
    // addService returns a task that finishes once the picker sheet closes, so the test finds the
    // sheet, chooses a row and only then waits on the task.
    auto task = tab->recs()->addService();
    QDialog* sheet = waitDialog("jobPicker");
    ASSERT_TRUE(sheet);
    auto* picker = sheet->findChild<JobPicker*>();
    picker->search()->setText("coolant flush");
    // Row 0 is the add row, so the job keeps the typed lower-case name and lands in category Added
    // with priority soon.
    click(picker->shownRows().value(0));
    QCoro::waitFor(std::move(task));
  }
  ASSERT_EQ(job().recs.size(), 2);
  for (const Rec& r : job().recs) {
    EXPECT_EQ(r.job, "coolant flush");
    EXPECT_EQ(r.cat, "Added");
    EXPECT_EQ(r.priority, "soon");
    EXPECT_EQ(r.correction, "Recommend coolant flush");
  }
  // The same text added twice gives two jobs with different ids.
  EXPECT_NE(job().recs[0].id, job().recs[1].id);
  // A dismissed picker adds nothing.
  auto task = tab->recs()->addService();
  waitDialog("jobPicker")->reject();
  QCoro::waitFor(std::move(task));
  EXPECT_EQ(job().recs.size(), 2);
  // Neither adding nor dismissing calls the change callback.
  EXPECT_EQ(changed, 0);
}

// A canned job chosen in the picker adds its name, note, hours and part lines, priced at the
// shop's rate, through the press action of its row, through Return, and from the search field.
TEST_F(InspectTabTest, CannedJobFromThePicker) {
  Shop& shop = AppData::i().shop;
  shop.laborRate = 100;
  // 1.5 hours at 100 plus two parts at 12.5 makes 175, the price the picker rows and the cards
  // show.
  CannedJob pads(QStringLiteral("Front brake pads"), {}, QStringLiteral("Pads and hardware"), 1.5,
                 {Line(QStringLiteral("part"), {}, QStringLiteral("Pad set"),
                       QStringLiteral("PD-1"), 2, 12.5)});
  shop.canned = {pads, CannedJob(QStringLiteral("Wiper blades"))};
  makeTab();
  enum How { Press, Return, SearchReturn };
  for (How how : {Press, Return, SearchReturn}) {
    auto task = tab->recs()->addService();
    QDialog* sheet = waitDialog("jobPicker");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Add a service");
    auto* picker = sheet->findChild<JobPicker*>();
    // Canned jobs lead the list with their prices, ahead of the catalogue entries.
    EXPECT_EQ(picker->rows().mid(0, 3),
              QStringList({"Front brake pads  ·  $175.00", "Wiper blades  ·  $0.00",
                           "Engine oil and filter change"}));
    sheet->activateWindow();
    // Key presses reach the sheet only once it is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    if (how == SearchReturn) {
      picker->search()->setText("front brake p");
      EXPECT_EQ(picker->rows().value(1), "Front brake pads  ·  $175.00");
      picker->search()->setText("Front brake pads");  // the canned job's own name: no add row
      EXPECT_EQ(picker->rows().value(0), "Front brake pads  ·  $175.00");
      picker->search()->setFocus();
      QTest::keyClick(picker->search(), Qt::Key_Return);
    } else {
      QPushButton* row = picker->shownRows().value(0);
      if (how == Press) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
        EXPECT_TRUE(a->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        EXPECT_FALSE(a->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        // The row offers press but not toggle, so it acts as a plain button for assistive tools.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      } else {
        picker->search()->setFocus();
        // Down from the search field moves focus to the first row, and Return there chooses it.
        QTest::keyClick(picker->search(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), row);
        QTest::keyClick(row, Qt::Key_Return);
      }
    }
    QCoro::waitFor(std::move(task));
  }
  ASSERT_EQ(job().recs.size(), 3);
  QSet<QString> lineIds;
  for (const Rec& r : job().recs) {
    EXPECT_EQ(r.job, "Front brake pads");
    EXPECT_EQ(r.note, "Pads and hardware");
    EXPECT_EQ(r.hours, 1.5);
    EXPECT_EQ(r.correction, "Recommend front brake pads");
    ASSERT_EQ(r.parts.size(), 1);
    EXPECT_EQ(r.parts[0].desc, "Pad set");
    EXPECT_EQ(r.parts[0].partNo, "PD-1");
    EXPECT_EQ(r.parts[0].qty, 2);
    EXPECT_EQ(r.parts[0].price, 12.5);
    EXPECT_NE(r.parts[0].id, pads.parts[0].id);  // each job has its own lines
    lineIds.insert(r.parts[0].id);
    EXPECT_EQ(r.total(shop.laborRate), 175.0);
  }
  // Three jobs give three different part line ids.
  EXPECT_EQ(lineIds.size(), 3);
  EXPECT_EQ(shop.canned[0], pads);  // the template stays as it was
  // The card shows the price.
  const QList<QLabel*> prices = tab->findChildren<QLabel*>("recPrice");
  ASSERT_EQ(prices.size(), 3);
  for (QLabel* price : prices) EXPECT_EQ(price->text(), "$175.00");
  // Each card shows the note for the customer it came with, and edits it.
  const QList<Field*> notes = tab->findChildren<Field*>("recNote");
  ASSERT_EQ(notes.size(), 3);
  for (Field* note : notes) EXPECT_EQ(note->text(), "Pads and hardware");
  auto* edit = qobject_cast<QLineEdit*>(notes[0]->input());
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral(", shims"));
  int edited = 0;
  // Typing in one card's note changes only that card's job, even though all three notes started
  // equal.
  for (const Rec& r : job().recs) edited += r.note == "Pads and hardware, shims";
  EXPECT_EQ(edited, 1);
}

TEST_F(InspectTabTest, RecommendAlignmentOnceWithItsFindings) {
  job().align.set(QStringLiteral("wheel"), QStringLiteral("Crooked"));  // not one of the choices
  makeTab();
  // Findings offer only their choices; a stored text outside them shows as no choice.
  Drop* wheel = tab->findChild<Drop*>("align_wheel");
  // Three entries: only the findings, with no not-checked entry, so the stored "Crooked" matches
  // nothing.
  EXPECT_EQ(wheel->count(), 3);
  EXPECT_EQ(wheel->findText("Steering wheel: not checked"), -1);
  EXPECT_EQ(wheel->shownText(), "Steering wheel");
  choose(tab->findChild<Drop*>("align_pull"), "Pulls left");
  choose(tab->findChild<Drop*>("align_wheel"), "Centered");
  choose(tab->findChild<Drop*>("align_wear"), "Inner edge");
  for (int i = 0; i < 2; ++i) {
    // The first read discards whatever message was showing before the click.
    currentMessage(tab);
    click(tab->findChild<QPushButton*>("recommendAlignment"));
    EXPECT_EQ(currentMessage(tab), "Added to recommended jobs.");
  }
  ASSERT_EQ(job().recs.size(), 1);
  EXPECT_EQ(job().recs[0].job, "4 wheel alignment");
  EXPECT_EQ(job().recs[0].cat, "Tires and alignment");
  // Centered is left out of the note, while the other two findings are joined with a comma.
  EXPECT_EQ(job().recs[0].note, "Pulls left, Inner edge");
  // Two clicks show the message twice but add one job and report one change.
  EXPECT_EQ(changed, 1);
}

TEST_F(InspectTabTest, ConvertToInvoiceNumbersTheInvoiceOnce) {
  AppData::i().shop.nextInvoice = 1001;
  Rec declined(QStringLiteral("x"), QStringLiteral("Tires"), QStringLiteral("now"));
  declined.status = QStringLiteral("declined");
  job().recs = {declined};
  makeTab();
  auto* button = tab->findChild<QPushButton*>("convertToInvoice");
  EXPECT_EQ(button->text(), "Inspection done: convert to invoice");
  click(button);
  // With only a declined job the invoice has no lines, yet it is still numbered from nextInvoice
  // and the inspection is marked done.
  EXPECT_TRUE(job().lines.isEmpty());
  EXPECT_EQ(button->text(), "Inspection done: convert to invoice");
  EXPECT_EQ(job().invoiceNo, 1001);
  EXPECT_TRUE(job().inspectDone);
  EXPECT_EQ(currentMessage(tab),
            "Invoice 1001 built from the approved and pending work. Declined work stays off.");

  job().recs << Rec(QStringLiteral("x"), QStringLiteral("Oil"), QStringLiteral("soon"));
  // After a new open job is added, two more clicks keep number 1001, so nextInvoice was advanced
  // once, to 1002.
  click(button);
  click(button);
  EXPECT_EQ(job().invoiceNo, 1001);
  EXPECT_EQ(AppData::i().shop.nextInvoice, 1002);
  EXPECT_EQ(job().lines.size(), 1);
  EXPECT_EQ(button->text(), "Update the invoice");
  // Three clicks, three change reports.
  EXPECT_EQ(changed, 3);
}

namespace {

// Takes what the document buttons hand on instead of the host's printing and sharing.
class CapturedOutput : public DocumentOutput {
 public:
  // Records the job name with the PDF bytes and returns an empty string.
  QCoro::Task<QString> print(QByteArray pdf, QString jobName) override {
    printed << std::pair{jobName, pdf};
    co_return QString();
  }
  QCoro::Task<QString> share(QByteArray pdf, QString fileName) override { co_return QString(); }
  // Print calls in the order they came.
  QList<std::pair<QString, QByteArray>> printed;
};

}  // namespace

TEST_F(InspectTabTest, InspectionReportPrintsFromTheTab) {
  // The previous output is kept so it can be put back once printing is checked.
  const auto before = documentOutput();
  auto output = std::make_shared<CapturedOutput>();
  setDocumentOutput(output);
  job().vehicle = QStringLiteral("2019 Nissan Rogue");
  job().ro = QStringLiteral("5001");
  AppData::i().me = User(QStringLiteral("Tia"), QStringLiteral("tech"));
  makeTab();
  auto* buttons = tab->findChild<PdfButtons*>("inspectionPdf");
  ASSERT_TRUE(buttons);
  EXPECT_FALSE(buttons->shareButton());  // a technician prints but does not send
  QCoro::waitFor(buttons->printNow());
  ASSERT_EQ(output->printed.size(), 1);
  // The file name joins Inspection, RO and its number, then the vehicle with spaces turned into
  // dashes.
  EXPECT_EQ(output->printed[0].first, "Inspection-RO-5001-2019-Nissan-Rogue.pdf");
  EXPECT_TRUE(output->printed[0].second.startsWith("%PDF"));
  setDocumentOutput(before);

  AppData::i().me = User(QStringLiteral("Ann"), QStringLiteral("advisor"));
  // The tab is rebuilt so the share button is decided again for the new user's role.
  delete tab;
  makeTab();
  EXPECT_TRUE(tab->findChild<PdfButtons*>("inspectionPdf")->shareButton());
}
