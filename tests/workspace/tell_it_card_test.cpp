/*
 * Tests the tell-it card on its own under the shell fixture. Text typed into its field and sent
 * with its button fills job1 in the store and opens a result dialog. The dialog lists what was
 * filled and what went to the inspection note. The fixture gives the card a callback that counts
 * its calls in changed. The card is held in a QPointer because one test deletes it while the
 * dialog is still open.
 */
#include "app/workspace/tell_it_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/controls.h"
#include "tests/home/shell_fixture.h"

namespace {

// This is also the field's placeholder, as the growth test checks.
const QString kExample =
    "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, customer says "
    "it grinds when braking, everything else good";

class TellItCardTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    open();
    AppData::i().tickets = {Ticket(QStringLiteral("job1"))};
    card = new TellItCard(
        TellItCard::byId("job1"), [this] { ++changed; }, app.get());
    card->resize(420, card->sizeHint().height());
    card->show();
    QTest::qWait(1);
  }

  // Each test that replaces the store puts job1 back at index 0, so this names it.
  Ticket& job() { return AppData::i().tickets[0]; }
  QPlainTextEdit* edit() const { return static_cast<QPlainTextEdit*>(card->field()->input()); }

  // Fills the field, presses "Fill it in" and returns the result dialog it opens.
  QDialog* fill(const QString& text) {
    edit()->setPlainText(text);
    click(card->goButton());
    return waitDialog("tellItResult");
  }

  static QStringList labels(QDialog* d, const QString& name) {
    QStringList out;
    for (QLabel* l : d->findChildren<QLabel*>(name)) out << l->text();
    return out;
  }

  QPointer<TellItCard> card;
  int changed = 0;
};

TEST_F(TellItCardTest, EmptyOrBlankFieldDoesNothing) {
  // The two cases are a null string and whitespace only; the second has size 4, and that number
  // tags its failures.
  for (const QString& text : {QString(), QString(" \n\t ")}) {
    const Ticket before = job();
    edit()->setPlainText(text);
    click(card->goButton());
    QTest::qWait(20);
    EXPECT_FALSE(dialogOpen("tellItResult")) << text.size();
    // Comparing the JSON shows the job is unchanged, field by field.
    EXPECT_EQ(job().toJson(), before.toJson());
    EXPECT_FALSE(AppData::i().savePending());
    EXPECT_EQ(changed, 0);
  }
}

TEST_F(TellItCardTest, ExampleFillsTheJobAndListsWhatWasFilled) {
  QDialog* d = fill(kExample);
  ASSERT_TRUE(d);
  // The title counts lines, so the 69 items marked OK add one line to the six, not 69.
  EXPECT_EQ(d->findChild<QLabel*>("dialogTitle")->text(), "Filled in 6 things");
  EXPECT_EQ(labels(d, "filled"),
            QStringList({"LF: 3/32 tread, 34 psi", "Front brake pads: 2 mm (Now)",
                         "Front rotors: Soon (\"Rotors grooved\")",
                         "Front wiper blades: Soon (\"Wipers streaking\")",
                         "Customer concern: It grinds when braking",
                         "69 other checklist items marked OK"}));
  EXPECT_TRUE(labels(d, "leftoverHeading").isEmpty());
  EXPECT_EQ(labels(d, "remark"),
            QStringList{"Check it over: you can change anything it filled in."});
  // Every label is plain text, so typed words are never read as rich text markup.
  for (QLabel* l : d->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);

  // The job is filled and saved before the dialog is answered; the field is cleared.
  EXPECT_EQ(job().tires.value("LF").tread, 3);
  EXPECT_EQ(job().tires.value("LF").psi, 34);
  EXPECT_EQ(job().mpi.value("Front brake pads").grade, "r");
  // There are three recommendations, as many as the items listed at Now or Soon.
  EXPECT_EQ(job().recs.size(), 3);
  ASSERT_EQ(job().concerns.size(), 1);
  EXPECT_TRUE(job().inspectNote.isEmpty());
  EXPECT_TRUE(AppData::i().savePending());
  EXPECT_TRUE(edit()->toPlainText().isEmpty());
  screenshot(d, "tell_it_result");

  // The callback waits for the dialog to be answered.
  EXPECT_EQ(changed, 0);
  click(d->findChild<QPushButton*>("ok"));
  (void)QTest::qWaitFor([&] { return changed > 0; }, 1000);
  QTest::qWait(10);
  // The wait above stops at the first call, and the extra ten milliseconds would show a second
  // call.
  EXPECT_EQ(changed, 1);
}

// A line too long for one line wraps under its own text, clear of its mark.
TEST_F(TellItCardTest, AWrappedLineLinesUpWithItsText) {
  // The concern fills one line and the door ding matches nothing, so there is one filled line and
  // one leftover line; the leftover is long enough to wrap.
  QDialog* d = fill(
      "customer says it grinds when braking, door ding on the passenger side rear door just below "
      "the handle about the size of a quarter with the paint cracked all around it");
  ASSERT_TRUE(d);
  QTest::qWait(20);
  for (const char* name : {"filled", "leftover"}) {
    const QList<QLabel*> found = d->findChildren<QLabel*>(name);
    ASSERT_EQ(found.size(), 1) << name;
    QLabel* text = found[0];
    auto* mark = text->parentWidget()->findChild<QLabel*>("mark");
    ASSERT_TRUE(mark) << name;
    EXPECT_EQ(mark->text(), QString::fromUtf8(name == std::string("filled") ? "✓" : "•"));
    // The text starts to the right of the mark's right edge, so wrapped lines stay clear of the
    // mark.
    EXPECT_GT(text->mapTo(d, QPoint(0, 0)).x(), mark->mapTo(d, QPoint(mark->width(), 0)).x());
    // The mark and the text share a top, so the mark sits beside the text's first line.
    EXPECT_EQ(mark->mapTo(d, QPoint(0, 0)).y(), text->mapTo(d, QPoint(0, 0)).y());
  }
  QLabel* longest = d->findChild<QLabel*>("leftover");
  // A height above two lines less 2 pixels of slack means the label wrapped at least once.
  EXPECT_GT(longest->height(), 2 * longest->fontMetrics().height() - 2);  // it wraps
  click(d->findChild<QPushButton*>("ok"));
}

TEST_F(TellItCardTest, TitleCountsTheFilledLines) {
  const struct {
    QString text, title;
  } cases[] = {
      {"customer says it grinds when braking", "Filled in 1 thing"},
      {kExample, "Filled in 6 things"},
      {"door ding", "Nothing filled in"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh job, so one case's fill doesn't carry into the next.
    job() = Ticket(QStringLiteral("job1"));
    QDialog* d = fill(c.text);
    ASSERT_TRUE(d) << c.text.toStdString();
    EXPECT_EQ(d->findChild<QLabel*>("dialogTitle")->text(), c.title);
    click(d->findChild<QPushButton*>("ok"));
    (void)QTest::qWaitFor([&] { return !dialogOpen("tellItResult"); }, 1000);
  }
}

TEST_F(TellItCardTest, LeftoversGoToTheInspectionNote) {
  const struct {
    QString note, text, want;
    QStringList listed;
  } cases[] = {
      {"", "door ding", "Door ding", {"Door ding"}},
      {"Scratch on bumper \n",
       "door ding, brakes 4 mm",
       "Scratch on bumper\nDoor ding. Brakes 4 mm",
       {"Door ding", "Brakes 4 mm"}},
      {"  ", "door ding", "Door ding", {"Door ding"}},
  };
  for (const auto& c : cases) {
    job().inspectNote = c.note;
    QDialog* d = fill(c.text);
    ASSERT_TRUE(d) << c.text.toStdString();
    EXPECT_EQ(job().inspectNote, c.want);
    EXPECT_EQ(labels(d, "leftoverHeading"),
              QStringList{"Added to the technician notes (not matched to an item):"});
    EXPECT_EQ(labels(d, "leftover"), c.listed);
    if (c.note.isEmpty()) screenshot(d, "tell_it_nothing_filled");
    click(d->findChild<QPushButton*>("ok"));
    (void)QTest::qWaitFor([&] { return !dialogOpen("tellItResult"); }, 1000);
  }
}

TEST_F(TellItCardTest, GoneJobOrCardChangesNothingFurther) {
  // The job left the store: the text stays and nothing opens.
  AppData::i().tickets.clear();
  edit()->setPlainText("door ding");
  click(card->goButton());
  QTest::qWait(20);
  EXPECT_FALSE(dialogOpen("tellItResult"));
  // The field keeps the text, capitalised just as typed text is.
  EXPECT_EQ(card->text(), "Door ding");

  // The card goes while its dialog is open: no refresh of a page that is gone.
  AppData::i().tickets = {Ticket(QStringLiteral("job1"))};
  QDialog* d = fill("door ding");
  ASSERT_TRUE(d);
  // Deleting the card turns the QPointer null, while the dialog stays open without it.
  delete card.data();
  click(d->findChild<QPushButton*>("ok"));
  QTest::qWait(20);
  EXPECT_EQ(changed, 0);
  // The fill was made before the card went; only the callback is skipped.
  EXPECT_EQ(job().inspectNote, "Door ding");
}

TEST_F(TellItCardTest, FieldCapitalisesSentencesAndGrowsFromTwoToSixLines) {
  const int empty = edit()->height();  // the whole hint shows
  edit()->setFocus();
  QTest::keyClicks(edit(), "left front 2.5 mm. rotors ok!  wipers e.g. fine");
  // A capital follows the start and each ". " or "! ", even in "e.g. fine"; the "." inside 2.5
  // doesn't count.
  EXPECT_EQ(edit()->toPlainText(), "Left front 2.5 mm. Rotors ok!  Wipers e.g. Fine");
  const int one = edit()->height();
  edit()->setPlainText("a\nb");
  // Two lines show as high as one, so the field is never shorter than two lines.
  EXPECT_EQ(edit()->height(), one);  // one line of text still shows two
  // The empty field is taller than one line of text, since the whole placeholder shows.
  EXPECT_GT(empty, one);

  edit()->setPlainText("a\nb\nc\nd\ne\nf");
  const int six = edit()->height();
  EXPECT_GT(six, empty);
  edit()->setPlainText("a\nb\nc\nd\ne\nf\ng\nh\ni");
  // Nine lines stop at the six-line height.
  EXPECT_EQ(edit()->height(), six);
  EXPECT_EQ(edit()->placeholderText(),
            "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, customer "
            "says it grinds when braking, everything else good");

  edit()->setPlainText(
      "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, "
      "customer says it grinds when braking");
  card->adjustSize();
  QTest::qWait(10);
  card->adjustSize();
  QTest::qWait(10);
  screenshot(card, "tell_it_card_typed");
  edit()->clear();
  card->adjustSize();
  QTest::qWait(10);
  card->adjustSize();
  QTest::qWait(10);
  screenshot(card, "tell_it_card");
}

}  // namespace
