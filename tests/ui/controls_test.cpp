#include "app/ui/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/records/limits.h"
#include "app/ui/accessibility.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"

// A typed number is taken as typed or not at all: nothing is guessed from what is left once
// letters, spaces or a second point are dropped.
TEST(NumberText, ReadsPlainNumbersAndRefusesTheRest) {
  using K = NumberReading::Kind;
  struct Case {
    const char* text;
    const char* prefix;
    const char* suffix;
    K kind;
    double value;
  } cases[] = {
      {"", "", "", K::Taken, 0},
      {"-", "", "", K::Taken, 0},  // a number begun
      {".", "", "", K::Taken, 0},
      {"-2", "", "", K::Taken, -2},
      {".5", "", "", K::Taken, 0.5},
      {"1.", "", "", K::Taken, 1},
      {"007", "", "", K::Taken, 7},
      {" 12.5 ", "", "", K::Taken, 12.5},
      {"1,500", "", "", K::Taken, 1500},
      {"$1,250.50", "$", "", K::Taken, 1250.5},
      {"-$5", "$", "", K::Taken, -5},
      {"$ -5", "$", "", K::Taken, -5},
      {"8.25%", "", "%", K::Taken, 8.25},
      {"10 %", "", "% of labor", K::Taken, 10},
      {"999999999.99", "$", "", K::Taken, 999999999.99},
      {"1.5k", "$", "", K::Unreadable, 0},
      {"1e3", "", "", K::Unreadable, 0},
      {"$1 500", "$", "", K::Unreadable, 0},
      {"1,5", "$", "", K::Unreadable, 0},
      {"1,50,000", "", "", K::Unreadable, 0},
      {"12 hrs", "", "", K::Unreadable, 0},
      {"1.5.2", "", "", K::Unreadable, 0},
      {"5-", "", "", K::Unreadable, 0},
      {"--5", "", "", K::Unreadable, 0},
      {"abc", "", "", K::Unreadable, 0},
      {"$5", "", "", K::Unreadable, 0},  // another field's prefix
      {"1000000000", "$", "", K::TooLarge, 0},
      {"-1000000000", "", "", K::TooLarge, 0},
      {"999999999.995", "$", "", K::TooLarge, 0},
  };
  for (const auto& c : cases) {
    const NumberReading r = readNumber(QString::fromUtf8(c.text), QString::fromUtf8(c.prefix),
                                       QString::fromUtf8(c.suffix));
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
  EXPECT_FALSE(std::signbit(parseNumber("-0")));
}

TEST(NumberText, NeverYieldsNanOrInfinity) {
  const QString huge = QString(400, u'9');
  EXPECT_EQ(parseNumber(huge), 0);
  EXPECT_EQ(parseNumber("-" + huge), 0);
  EXPECT_EQ(parseNumber("0." + huge), 1.0);  // rounds, stays finite
}

TEST(NumberText, ShowsWithoutExponents) {
  EXPECT_EQ(numberText(0), "");
  EXPECT_EQ(numberText(150), "150");
  EXPECT_EQ(numberText(1001), "1001");
  EXPECT_EQ(numberText(7.5), "7.5");
  EXPECT_EQ(numberText(8.25), "8.25");
  EXPECT_EQ(numberText(-3), "-3");
  EXPECT_EQ(numberText(1e21), "1000000000000000000000");
  EXPECT_EQ(numberText(0.000001), "0.000001");
  EXPECT_EQ(numberText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(numberText(std::nan("")), "");
}

TEST(FileSafe, ReplacesRunsOfOtherCharacters) {
  EXPECT_EQ(fileSafe(QString::fromUtf8("RO 5001 · 2019 Honda Civic")), "RO-5001-2019-Honda-Civic");
  EXPECT_EQ(fileSafe("  Warranty story  "), "Warranty-story");
  EXPECT_EQ(fileSafe(QString::fromUtf8("···")), "");
  EXPECT_EQ(fileSafe(QString::fromUtf8("Citroën C4")), "Citro-n-C4");
}

TEST(Field, ReportsEveryEditIncludingEmpty) {
  QStringList seen;
  Field f("Customer", "Ann", [&](const QString& t) { seen << t; });
  auto* e = qobject_cast<QLineEdit*>(f.input());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "Ann");
  QTest::keyClick(e, Qt::Key_Backspace);
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  EXPECT_EQ(seen, (QStringList{"An", ""}));
}

TEST(Field, MultiLineGrowsUpToItsLineCount) {
  Field f("Notes", "", nullptr, 4);
  f.resize(300, 400);
  f.show();
  auto* e = qobject_cast<QPlainTextEdit*>(f.input());
  ASSERT_TRUE(e);
  const int one = e->height();
  e->setPlainText("a\nb");
  const int two = e->height();
  e->setPlainText("a\nb\nc\nd");
  const int four = e->height();
  // While the text fits there is no scroll bar; past the line count there is one to reach it.
  EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  e->setPlainText("a\nb\nc\nd\ne\nf\ng");
  EXPECT_LT(one, two);
  EXPECT_LT(two, four);
  EXPECT_EQ(e->height(), four);
  EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// A box takes 100,000 characters: a key or a paste past that is refused with a message and the
// box keeps what it had (nothing is cut); a text stored longer before stays whole, can be
// shortened, and takes nothing past its own length.
TEST(Field, RefusesTextPastWhatABoxHoldsAndSaysSo) {
  const QString said =
      "A box holds at most 100,000 characters: what was typed or pasted was refused whole, "
      "and none of it was added.";
  for (const int lines : {1, 4}) {
    VelmoraApp app;
    QStringList seen;
    const QString story = QStringLiteral("grinds when braking ").repeated(5000);
    auto* f = new Field(
        "Concern", story.left(kMaxFieldLength - 2), [&](const QString& t) { seen << t; }, lines,
        &app);
    app.show();
    QWidget* input = f->input();
    auto end = [&] {
      if (auto* e = qobject_cast<QLineEdit*>(input)) e->end(false);
      if (auto* e = qobject_cast<QPlainTextEdit*>(input)) e->moveCursor(QTextCursor::End);
    };
    end();
    QTest::keyClicks(input, "bc");
    ASSERT_EQ(f->text().size(), kMaxFieldLength) << lines;
    EXPECT_TRUE(f->text().endsWith("brakinbc"));
    EXPECT_EQ(currentMessage(f), "");
    QTest::keyClick(input, Qt::Key_D);
    EXPECT_EQ(f->text().size(), kMaxFieldLength);
    EXPECT_EQ(currentMessage(f), said);
    QTest::keyClick(input, Qt::Key_Backspace);  // the cursor stayed at the end
    EXPECT_TRUE(f->text().endsWith("brakinb"));
    QApplication::clipboard()->setText("pasted words");
    QTest::keySequence(input, QKeySequence::Paste);
    EXPECT_TRUE(f->text().endsWith("brakinb"));
    EXPECT_EQ(seen.size(), 3);  // "...b", "...bc", "...b": the refused edits reach nobody
    EXPECT_EQ(seen.last(), f->text());
  }
  VelmoraApp app;
  const QString stored = QStringLiteral("grinds when braking ").repeated(5010) + "z";
  auto* name = new Field("Customer name", stored, nullptr, 1, &app);
  EXPECT_EQ(name->text(), stored);  // not cut to a line edit's own 32,767
  auto* old = new Field("Story", stored, nullptr, 4, &app);
  EXPECT_EQ(old->text(), stored);
  auto* e = qobject_cast<QPlainTextEdit*>(old->input());
  QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClick(e, Qt::Key_Q);
  EXPECT_EQ(old->text().size(), stored.size());
  QTest::keyClick(e, Qt::Key_Q);
  EXPECT_EQ(old->text().size(), stored.size());
  EXPECT_TRUE(old->text().endsWith("braking q"));
}

// A one-line text longer than a box takes is never put in the line edit whole, focused or not
// (laying out megabytes on one line froze the window at the focus and at every key): the input
// holds a stretch of it around the caret, the keys that leave the stretch move it, and the field's
// text is always the whole one, edits included.
TEST(Field, AOneLineTextPastWhatABoxHoldsIsEditedAStretchAtATime) {
  VelmoraApp app;
  // Marks every 10,000 characters, and a character of two UTF-16 units at each of the ends.
  QString stored = QString::fromUtf8("\xF0\x9F\x94\xA7");
  for (int i = 0; i < 30; ++i)
    stored += QString::number(i).rightJustified(5, u'#') + QString(9995, QLatin1Char('a'));
  stored += QString::fromUtf8("\xF0\x9F\x94\xA7");
  QStringList seen;
  auto* f = new Field(
      "Customer name", stored, [&](const QString& t) { seen << t; }, 1, &app);
  auto* code = new Field("Customer name", stored, nullptr, 1, &app);
  app.show();
  auto* e = qobject_cast<QLineEdit*>(f->input());
  EXPECT_EQ(f->text(), stored);
  e->setFocus();
  QCoreApplication::processEvents();
  const qsizetype held = 2000;
  EXPECT_LT(e->text().size(), held);
  EXPECT_TRUE(stored.startsWith(e->text()));

  // To the end and back; the keys act on the whole text.
  QTest::keyClick(e, Qt::Key_End);
  EXPECT_LT(e->text().size(), held);
  EXPECT_TRUE(stored.endsWith(e->text()));
  QTest::keyClick(e, Qt::Key_Backspace);  // the whole last character, both its units
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen.last(), stored.chopped(2));
  QTest::keyClick(e, Qt::Key_Q);
  EXPECT_EQ(f->text(), stored.chopped(2) + "q");
  QTest::keyClick(e, Qt::Key_Home);
  EXPECT_EQ(e->cursorPosition(), 0);
  QTest::keyClick(e, Qt::Key_Delete);
  EXPECT_EQ(f->text(), stored.mid(2).chopped(2) + "q");

  // Stepping over the end of the stretch goes on into the text after it, one character a key.
  const QString whole = f->text();
  const int across = int(e->text().size()) + 5;
  for (int i = 0; i < across; ++i) QTest::keyClick(e, Qt::Key_Right);
  EXPECT_LT(e->text().size(), held);
  QTest::keyClick(e, Qt::Key_Delete);
  EXPECT_EQ(f->text(), whole.left(across) + whole.mid(across + 1));
  for (int i = 0; i < across; ++i) QTest::keyClick(e, Qt::Key_Left);
  QTest::keyClick(e, Qt::Key_Delete);
  EXPECT_EQ(f->text(), whole.mid(1, across - 1) + whole.mid(across + 1));
  EXPECT_EQ(seen.last(), f->text());

  // A key past the length it was stored with is refused, and the stretch is kept as it was.
  QTest::keyClick(e, Qt::Key_End);
  while (f->text().size() < stored.size()) QTest::keyClick(e, Qt::Key_Z);
  const QString full = f->text();
  const QString shown = e->text();
  QTest::keyClick(e, Qt::Key_Z);
  EXPECT_EQ(f->text(), full);
  EXPECT_EQ(e->text(), shown);
  EXPECT_EQ(seen.last(), full);

  // A listener that keeps only the latest text, as a record does: every key's text is whole and
  // right, and a text somebody still holds is never written over by a later key.
  QString latest;
  auto* record = new Field(
      "Customer name", stored, [&](const QString& t) { latest = t; }, 1, &app);
  auto* r = qobject_cast<QLineEdit*>(record->input());
  r->setFocus();
  QTest::keyClick(r, Qt::Key_End);
  QString expected = stored;
  QString kept;
  for (const Qt::Key k : {Qt::Key_Backspace, Qt::Key_A, Qt::Key_Backspace, Qt::Key_B, Qt::Key_Home,
                          Qt::Key_Delete, Qt::Key_C, Qt::Key_End, Qt::Key_D}) {
    QTest::keyClick(r, k);
    if (k == Qt::Key_Backspace)
      expected.chop(expected.endsWith(u'a') || expected.endsWith(u'b') ? 1 : 2);
    if (k == Qt::Key_A || k == Qt::Key_B || k == Qt::Key_D)
      expected += QChar(u'a' + (k - Qt::Key_A));
    if (k == Qt::Key_Delete) expected.remove(0, 2);
    if (k == Qt::Key_C) expected.prepend(u'c');
    EXPECT_EQ(record->text(), expected) << k;
    EXPECT_EQ(latest, expected) << k;
    if (k == Qt::Key_A) kept = latest;
  }
  EXPECT_EQ(kept, stored.chopped(2) + "a");

  // Selecting all, or to the start or the end, takes in the whole text: copied, cut and typed
  // over whole, as in any box. A selection that stops inside the stretch stops there.
  struct Case {
    const char* what;
    std::function<void(QLineEdit*)> select;
    qsizetype keptBefore;  // of the stored text, kept before what is typed
    qsizetype keptAfter;   // ... and after it; -1: part of the stretch and all after it
  };
  const qsizetype caret = 15000;
  const std::vector<Case> cases = {
      {"all", [](QLineEdit* e) { QTest::keySequence(e, QKeySequence::SelectAll); }, 0, 0},
      {"to the end", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_End, Qt::ShiftModifier); },
       caret, 0},
      {"to the start", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Home, Qt::ShiftModifier); }, 0,
       stored.size() - caret},
      {"all, then one character less",
       [](QLineEdit* e) {
         QTest::keySequence(e, QKeySequence::SelectAll);
         QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
       },
       0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* g = new Field(
        "Customer name", stored, [&](const QString& t) { latest = t; }, 1, &app);
    auto* ge = qobject_cast<QLineEdit*>(g->input());
    ge->setFocus();
    // The stretch moves on as the caret goes (here it ends just at the caret); the first
    // character takes two units.
    for (qsizetype i = 0; i < caret - 1; ++i) QTest::keyClick(ge, Qt::Key_Right);
    c.select(ge);
    QApplication::clipboard()->clear();
    QTest::keySequence(ge, QKeySequence::Copy);
    const QString copied = QApplication::clipboard()->text();
    QTest::keyClicks(ge, "Ann");
    const QString now = g->text();
    EXPECT_EQ(latest, now);
    const qsizetype after = c.keptAfter >= 0 ? c.keptAfter : now.size() - 3 - c.keptBefore;
    if (c.keptAfter < 0) EXPECT_GT(after, 0);  // the last character of the stretch, and on
    EXPECT_TRUE(now == stored.left(c.keptBefore) + "Ann" + stored.right(after))
        << now.size() << " " << now.left(20).toStdString();
    EXPECT_TRUE(copied == stored.mid(c.keptBefore, stored.size() - c.keptBefore - after))
        << copied.size() << " " << copied.left(20).toStdString();
    // Cut takes all of it too, and the box is empty.
    QTest::keySequence(ge, QKeySequence::SelectAll);
    QTest::keySequence(ge, QKeySequence::Cut);
    EXPECT_EQ(QApplication::clipboard()->text(), now);
    EXPECT_EQ(g->text(), "");
    QTest::keyClicks(ge, "Bo");
    EXPECT_EQ(latest, "Bo");
  }

  // Text set from code replaces the held one.
  qobject_cast<QLineEdit*>(code->input())->setText("Ann Smith");
  EXPECT_EQ(code->text(), "Ann Smith");
}

// The same for a box of several lines: a stored story of megabytes in one paragraph took seconds
// to lay out at the focus and at every key. The box holds a stretch; the document keys (to the
// start or end, up and down past the stretch's first or last line) move it, and selecting all or
// to an end takes in the whole text.
TEST(Field, AStoryPastWhatABoxHoldsIsEditedAStretchAtATime) {
  VelmoraApp app;
  const QString stored =
      "Start. " + QStringLiteral("grinds when braking at low speed ").repeated(6000) + "\nEnd.";
  QString latest;
  auto* f = new Field(
      "Story", stored, [&](const QString& t) { latest = t; },
      FieldOptions{.lines = 4, .sentences = true}, &app);
  app.show();
  auto* e = qobject_cast<QPlainTextEdit*>(f->input());
  e->setFocus();
  QCoreApplication::processEvents();
  EXPECT_LT(e->toPlainText().size(), 2000);
  EXPECT_TRUE(stored.startsWith(e->toPlainText()));

  QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(stored.endsWith(e->toPlainText()));
  for (int i = 0; i < 3; ++i) QTest::keyClick(e, Qt::Key_Backspace);  // room for two more keys
  QTest::keyClicks(e, "!");
  EXPECT_EQ(latest, stored.chopped(3) + "!");
  EXPECT_EQ(f->text(), latest);
  // Typed after a stop inside the text, a letter is a sentence's first; at the stretch's start
  // it is not, unless the stretch starts the text.
  QTest::keyClick(e, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClicks(e, "x");
  EXPECT_EQ(f->text(), "X" + stored.chopped(3) + "!");

  // Down, line by line, past the stretch's last line, goes on into the text after it.
  const QString before = f->text();
  for (int i = 0; i < 200; ++i) QTest::keyClick(e, Qt::Key_Down);
  EXPECT_LT(e->toPlainText().size(), 2000);
  QTest::keyClicks(e, "q");
  const QString now = f->text();
  ASSERT_EQ(now.size(), before.size() + 1);
  const qsizetype at = std::mismatch(now.begin(), now.end(), before.begin()).first - now.begin();
  EXPECT_GT(at, 1000);  // past the first stretch
  EXPECT_EQ(now, before.left(at) + "q" + before.mid(at));
  for (int i = 0; i < 400; ++i) QTest::keyClick(e, Qt::Key_Up);  // and back to the first line
  QTest::keyClick(e, Qt::Key_Home);
  QTest::keyClick(e, Qt::Key_Delete);
  EXPECT_EQ(f->text(), now.mid(1));

  // To the end from inside, copied and typed over whole; then all of it.
  QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keySequence(e, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), now.mid(1));
  QTest::keyClicks(e, "Brakes ok.");
  EXPECT_EQ(f->text(), "Brakes ok.");
  EXPECT_EQ(latest, "Brakes ok.");
}

// Text written through the accessibility tree (a screen reader's or a voice control's) goes in as
// a paste does: what the box then shows is what the screen was told; past the limit it is refused
// whole, with the message, and the box and the screen keep the old text.
TEST(Field, TextWrittenThroughTheTreeFollowsTheLimit) {
  installAccessibility();
  const QString tooLong(kMaxFieldLength + 1, u'x');
  for (const int lines : {1, 4}) {
    SCOPED_TRACE(lines);
    VelmoraApp app;
    QStringList seen;
    auto* f = new Field(
        "Customer name", "Ann", [&](const QString& t) { seen << t; }, lines, &app);
    app.show();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f->input());
    QAccessibleEditableTextInterface* edit = box->editableTextInterface();
    QAccessibleTextInterface* text = box->textInterface();
    ASSERT_TRUE(edit && text);
    EXPECT_EQ(box->role(), QAccessible::EditableText);
    EXPECT_EQ(box->text(QAccessible::Name), "Customer name");
    edit->replaceText(0, text->characterCount(), "Ann Smith");  // what SetTextContents does
    edit->insertText(9, " Jr");
    edit->deleteText(0, 4);
    EXPECT_EQ(f->text(), "Smith Jr");
    EXPECT_EQ(text->text(0, -1), "Smith Jr");
    EXPECT_EQ(seen, QStringList({"Ann Smith", "Ann Smith Jr", "Smith Jr"}));

    edit->replaceText(0, text->characterCount(), tooLong);
    EXPECT_EQ(f->text(), "Smith Jr");
    EXPECT_EQ(currentMessage(f),
              "A box holds at most 100,000 characters: what was typed or pasted was refused "
              "whole, and none of it was added.");
    edit->insertText(3, tooLong);
    box->setText(QAccessible::Value, tooLong);
    EXPECT_EQ(f->text(), "Smith Jr");
    EXPECT_EQ(seen.last(), "Smith Jr");
    box->setText(QAccessible::Value, "Ada Park");
    EXPECT_EQ(f->text(), "Ada Park");
    EXPECT_EQ(seen.last(), "Ada Park");

    // A box showing a stretch of a stored text of megabytes: a write inside what it shows stays
    // there; one over all it shows replaces the whole text.
    const QString stored = QStringLiteral("Ann Smith fleet ").repeated(20000);
    auto* big = new Field(
        "Customer name", stored, [&](const QString& t) { seen << t; }, lines, &app);
    big->show();
    QAccessibleInterface* bigBox = QAccessible::queryAccessibleInterface(big->input());
    bigBox->editableTextInterface()->deleteText(0, 4);
    EXPECT_EQ(big->text(), stored.mid(4));
    bigBox->editableTextInterface()->replaceText(0, bigBox->textInterface()->characterCount(),
                                                 "Ann Smith");
    EXPECT_EQ(big->text(), "Ann Smith");
    EXPECT_EQ(seen.last(), "Ann Smith");
  }

  VelmoraApp app;
  QList<double> seen;
  auto* price = new NumField(
      "Price", 5, [&](double v) { seen << v; }, {.prefix = "$"}, &app);
  app.show();
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(price->input());
  ASSERT_TRUE(box->editableTextInterface());
  // Each write is a whole edit: taken and shown to the cent, or refused with the value before
  // it kept on screen and in the record.
  const auto write = [&](const QString& text) {
    box->editableTextInterface()->replaceText(0, box->textInterface()->characterCount(), text);
  };
  write("120");
  EXPECT_EQ(price->input()->text(), "120.00");
  EXPECT_EQ(seen, QList<double>{120});
  write("99999999999");
  EXPECT_EQ(price->input()->text(), "120.00");
  EXPECT_EQ(price->value(), 120);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](double v) { return v == 120; }));
  EXPECT_EQ(price->refusal(), QString::fromUtf8("\u201C99999999999\u201D was not taken. Velmora "
                                                "takes numbers up to 999,999,999.99."));
  write("1.5k");
  EXPECT_EQ(price->value(), 120);
  write("80");
  EXPECT_EQ(seen.last(), 80);
  EXPECT_EQ(price->refusal(), "");
}

// A password box written through the tree is told as one and never read out.
TEST(Field, APasswordIsToldAsOneAndNeverReadOut) {
  installAccessibility();
  VelmoraApp app;
  auto* f = new Field("Password", "", nullptr, 1, &app);
  auto* edit = qobject_cast<QLineEdit*>(f->input());
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(edit);
  edit->setEchoMode(QLineEdit::Password);  // as the sign-in page sets it, after the box is made
  app.show();
  ASSERT_TRUE(box->editableTextInterface());
  box->editableTextInterface()->replaceText(0, 0, "secret12");
  EXPECT_EQ(f->text(), "secret12");
  EXPECT_TRUE(box->state().passwordEdit);
  EXPECT_FALSE(box->text(QAccessible::Value).contains("secret"));
  EXPECT_FALSE(box->textInterface()->text(0, -1).contains("secret"));
}

// A text that is not a plain number, or one past what a job holds, is refused under the field:
// the record keeps the value it had before the edit (no digits kept on the way), and leaving the
// field shows that value again, once telling the answer buttons so.
TEST(NumField, RefusedTextKeepsThePreviousValueWithAMessage) {
  const QString amount = "Type the amount in digits, such as 1500 or 12.50.";
  const QString number = "Type the number in digits, such as 2 or 1.5.";
  const QString most = "Velmora takes numbers up to 999,999,999.99.";
  const struct {
    const char* prefix;
    double start;
    const char* typed;
    QString message;
    const char* back;  // shown once left
  } cases[] = {
      {"$", 40, "1.5k", amount, "40.00"}, {"$", 40, "$1 500", amount, "40.00"},
      {"$", 40, "1,5", amount, "40.00"},  {"$", 40, "1000000000", most, "40.00"},
      {"", 2, "1e3", number, "2"},        {"", 2, "12 hrs", number, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QWidget window;
    auto* l = new QVBoxLayout(&window);
    QList<double> seen;
    auto* f = new NumField(
        "Amount", c.start, [&](double v) { seen << v; }, {.prefix = c.prefix}, &window);
    auto* other = new QLineEdit(&window);
    l->addWidget(f);
    l->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    f->input()->setFocus();
    f->input()->selectAll();
    QTest::keyClicks(f->input(), QString::fromUtf8(c.typed));
    EXPECT_EQ(f->input()->text(), QString::fromUtf8(c.typed));  // never cut
    EXPECT_EQ(seen.last(), c.start);
    EXPECT_EQ(f->value(), c.start);
    EXPECT_EQ(f->refusal(), c.message);
    EXPECT_EQ(f->input()->accessibleDescription(), c.message);

    other->setFocus();
    EXPECT_EQ(f->input()->text(), QString::fromLatin1(c.back));
    EXPECT_EQ(seen.last(), c.start);
    EXPECT_EQ(f->refusal(), QString::fromUtf8("\u201C") + QString::fromUtf8(c.typed) +
                                QString::fromUtf8("\u201D was not taken. ") + c.message);
    EXPECT_TRUE(f->takeRefusal());
    EXPECT_FALSE(f->takeRefusal());

    f->input()->setFocus();
    f->input()->selectAll();
    QTest::keyClicks(f->input(), "7");
    EXPECT_EQ(seen.last(), 7);
    EXPECT_EQ(f->refusal(), "");
  }
}

// A label of a few lines wraps, and ends its last line with an ellipsis only when text is cut.
TEST(ElidedLabel, WrapsUpToItsLinesAndCutsTheRest) {
  const QString words =
      "Part: transmission control module assembly · programmed, configured · "
      "add the follow-up";
  struct Case {
    QString text;
    int maxLines;
    int width;
    int fewestLines, mostLines;
    bool cut;
  } cases[] = {
      {words, 2, 2000, 1, 1, false},  // fits on one line
      {words, 2, 220, 2, 2, true},    // two lines, the rest cut
      {words, 0, 220, 3, 9, false},   // no limit: every word shown
      {words, 1, 220, 1, 1, true},
      {"x@very-long-address-without-spaces.example.com", 0, 120, 2, 9, false},  // breaks in a word
  };
  for (const Case& c : cases) {
    ElidedLabel label(c.text, nullptr, c.maxLines);
    const QStringList lines = label.shownLines(c.width);
    SCOPED_TRACE(c.width);
    EXPECT_GE(lines.size(), c.fewestLines);
    EXPECT_LE(lines.size(), c.mostLines);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut);
    for (const QString& line : lines)
      EXPECT_LE(label.fontMetrics().horizontalAdvance(line), c.width);
    if (!c.cut) EXPECT_EQ(lines.join("").remove(' '), QString(c.text).remove(' '));
    EXPECT_EQ(label.heightForWidth(c.width), int(lines.size()) * label.fontMetrics().lineSpacing());
  }
}

// A figure keeps its size while it fits, shrinks to fit a narrower width, and below its smallest
// size asks for the width it needs instead of being cut.
TEST(FigureLabel, ShrinksToFitAndNeverCuts) {
  FigureLabel label("$999,999,999.99", 20, 800, nullptr, 11);
  const int full = label.sizeHint().width();
  const int least = label.minimumSizeHint().width();
  ASSERT_LT(least, full);
  const int wide = label.fontMetrics().horizontalAdvance(label.text());
  EXPECT_EQ(label.fittedFont(wide).pointSizeF(), label.font().pointSizeF());
  for (int width : {wide - 1, (wide + least) / 2, least - 1}) {
    SCOPED_TRACE(width);
    const QFont f = label.fittedFont(width);
    EXPECT_LT(f.pointSizeF(), label.font().pointSizeF());
    EXPECT_LE(QFontMetrics(f).horizontalAdvance(label.text()), width);
  }
  // Held in a row narrower than the figure at its smallest, the row is widened.
  QWidget row;
  auto* l = new QHBoxLayout(&row);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new FigureLabel("$999,999,999.99", 20, 800, &row, 11));
  EXPECT_GE(row.minimumSizeHint().width(), least);
}

TEST(NumField, ShowsValueAndReportsParsedEdits) {
  QList<double> seen;
  NumField zero("Rate", 0, [&](double v) { seen << v; }, {.prefix = "$"});
  EXPECT_EQ(zero.input()->text(), "");
  QTest::keyClicks(zero.input(), "-2");
  EXPECT_EQ(seen, (QList<double>{0, -2}));
  NumField whole("Next", 1001, nullptr);
  EXPECT_EQ(whole.input()->text(), "1001");
  NumField part("Tax", 7.5, nullptr, {.suffix = "%"});
  EXPECT_EQ(part.input()->text(), "7.5");
}

// A money field is kept to the cent and shows two decimals once the focus leaves it; typing is
// never reformatted, and other number fields keep what was typed.
TEST(NumField, MoneyIsRoundedToCentsOnceLeft) {
  const struct {
    const char* typed;
    const char* left;  // shown after leaving
    double value;      // what the record holds then
  } cases[] = {
      {"12.5", "12.50", 12.5},
      {"12", "12.00", 12},
      {"$1,250.5", "1250.50", 1250.5},
      {"-28.35", "-28.35", -28.35},
      {"0.005", "0.01", 0.01},
      {"8.255", "8.26", 8.26},
      {"12.125", "12.13", 12.13},
      {"33.334", "33.33", 33.33},
      {"0.004", "0.00", 0},
      {"0", "0.00", 0},
      {"", "", 0},
      {".5", "0.50", 0.5},
      {"1234567.89", "1234567.89", 1234567.89},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QWidget window;
    auto* l = new QVBoxLayout(&window);
    double held = -1;
    auto* money = new NumField(
        "Price each", 3, [&](double v) { held = v; }, {.prefix = "$"}, &window);
    auto* hours = new NumField("Hours", 0, nullptr, {}, &window);
    l->addWidget(money);
    l->addWidget(hours);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    money->input()->setFocus();
    money->input()->selectAll();
    QTest::keyClick(money->input(), Qt::Key_Delete);
    QTest::keyClicks(money->input(), QString::fromLatin1(c.typed));
    EXPECT_EQ(money->input()->text(), QString::fromLatin1(c.typed));  // not while typing
    hours->input()->setFocus();
    EXPECT_EQ(money->input()->text(), QString::fromLatin1(c.left));
    EXPECT_EQ(held, c.value);
    EXPECT_EQ(money->value(), c.value);
    EXPECT_EQ(money->refusal(), "");
  }
  // other number fields keep their shortest form; a money field shows cents from the start, and
  // a stored amount finer than cents whole until it is edited
  QWidget window;
  auto* l = new QVBoxLayout(&window);
  auto* hours = new NumField("Hours", 0, nullptr, {}, &window);
  auto* other = new QLineEdit(&window);
  l->addWidget(hours);
  l->addWidget(other);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  hours->input()->setFocus();
  QTest::keyClicks(hours->input(), "0.125");
  other->setFocus();
  EXPECT_EQ(hours->input()->text(), "0.125");
  EXPECT_EQ(NumField("Rate", 142.5, nullptr, {.prefix = "$"}).input()->text(), "142.50");
  EXPECT_EQ(NumField("Cost", 0, nullptr, {.prefix = "$"}).input()->text(), "");
  EXPECT_EQ(NumField("Fuel", 3.459, nullptr, {.prefix = "$"}).input()->text(), "3.459");
  NumField synced("Discount", 5, nullptr, {.prefix = "$"});
  synced.setValue(12.5);
  EXPECT_EQ(synced.input()->text(), "12.50");
}

// A card deleted while one of its fields has the focus: the field's "editing finished" reaches
// nobody, since whoever listens (the card, the tab) is half deleted by then.
TEST(Field, DeletedWithTheFocusTellsNobodyTheEditFinished) {
  QWidget window;
  auto* l = new QVBoxLayout(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const bool number : {true, false}) {
    auto* card = new QWidget(&window);
    auto* c = new QVBoxLayout(card);
    QWidget* field = number ? static_cast<QWidget*>(new NumField("Price each", 0, nullptr))
                            : new Field("Customer", "", nullptr);
    c->addWidget(field);
    l->addWidget(card);
    auto* line = qobject_cast<QLineEdit*>(field->focusProxy());
    ASSERT_TRUE(line);
    int heard = 0;
    QObject::connect(line, &QLineEdit::editingFinished, card, [&heard] { ++heard; });
    line->setFocus();
    QTest::keyClicks(line, "12");
    ASSERT_TRUE(line->hasFocus());
    delete card;
    EXPECT_EQ(heard, 0) << (number ? "number" : "text");
  }
}

namespace {

class FakeOutput : public DocumentOutput {
 public:
  QCoro::Task<QString> print(QByteArray pdf, QString name) override {
    printed << name;
    co_return error;
  }
  QCoro::Task<QString> share(QByteArray pdf, QString name) override {
    shared << name;
    co_return error;
  }
  QStringList printed, shared;
  QString error;
};

}  // namespace

TEST(PdfButtons, ShareFlagAndFailuresShowAsMessage) {
  auto out = std::make_shared<FakeOutput>();
  setDocumentOutput(out);
  VelmoraApp app;
  int builds = 0;
  auto* buttons = new PdfButtons(
      "RO-5001.pdf",
      [&]() -> QCoro::Task<pdf::BuildResult> {
        ++builds;
        co_return pdf::BuildResult{"%PDF-1.4", {}, 1};
      },
      true);
  auto* printOnly = new PdfButtons("x.pdf", nullptr, false);
  EXPECT_EQ(printOnly->shareButton(), nullptr);
  delete printOnly;
  buttons->setParent(&app);
  buttons->printButton()->click();
  buttons->shareButton()->click();
  EXPECT_EQ(out->printed, QStringList{"RO-5001.pdf"});
  EXPECT_EQ(out->shared, QStringList{"RO-5001.pdf"});
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(currentMessage(&app), "");

  out->error = "No printer.";
  buttons->printButton()->click();
  EXPECT_EQ(currentMessage(&app), "Could not print: No printer.");

  auto* failing = new PdfButtons(
      "y.pdf", []() -> QCoro::Task<pdf::BuildResult> { throw std::runtime_error("Bad logo."); },
      true, &app);
  failing->shareButton()->click();
  EXPECT_EQ(currentMessage(&app), "Could not share: Bad logo.");

  // the writer's own reason reaches the message; without one, the plain failure
  const struct {
    QString error, message;
  } failures[] = {
      {"The PDF writer failed: the page is too large (error 0x1054).",
       "Could not print: The PDF writer failed: the page is too large (error 0x1054)."},
      {"", "Could not print: The document could not be made."},
  };
  for (const auto& f : failures) {
    auto* writer = new PdfButtons(
        "z.pdf",
        [f]() -> QCoro::Task<pdf::BuildResult> {
          co_return pdf::BuildResult{{}, f.error, 0};
        },
        true, &app);
    writer->printButton()->click();
    EXPECT_EQ(currentMessage(&app), f.message);
  }
  setDocumentOutput(nullptr);
}

// What a screen reader reads and presses: the same tree the tests of the real program use.
TEST(Accessibility, ControlsAreNamedAndPressable) {
  installAccessibility();
  QWidget page;
  auto* card = new TapCard(&page);
  auto* lay = new QVBoxLayout(card);
  lay->addWidget(theme::iconLabel(icons::kVerified, 20, Qt::white, card));
  lay->addWidget(new QLabel(QStringLiteral("Shop"), card));
  lay->addWidget(new QLabel(QStringLiteral("Invoices for your customers."), card));
  auto* icon = new QToolButton(&page);
  icon->setToolTip(QStringLiteral("Shop settings"));
  auto* tab = new QToolButton(&page);
  tab->setText(QStringLiteral("Invoice"));
  tab->setCheckable(true);
  tab->setChecked(true);
  tab->setProperty("navTab", true);  // set after the button was checked: read when asked
  QButtonGroup group;
  auto* choice = new QPushButton(QStringLiteral("Technician"), &page);
  choice->setCheckable(true);
  group.addButton(choice);
  auto* field = new Field(QStringLiteral("Customer name"), QString(), nullptr, 1, &page);

  auto* a = QAccessible::queryAccessibleInterface(card);
  ASSERT_TRUE(a && a->actionInterface());
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Shop, Invoices for your customers."));
  QSignalSpy tapped(card, &TapCard::tapped);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(tapped.wait(1000));
  auto* glyph = QAccessible::queryAccessibleInterface(card->findChild<QLabel*>());
  EXPECT_EQ(glyph->role(), QAccessible::Graphic);
  EXPECT_TRUE(glyph->text(QAccessible::Name).isEmpty());

  struct Case {
    QWidget* w;
    QAccessible::Role role;
    const char* name;
  } cases[] = {{icon, QAccessible::Button, "Shop settings"},
               {tab, QAccessible::PageTab, "Invoice"},
               {choice, QAccessible::RadioButton, "Technician"},
               {field->input(), QAccessible::EditableText, "Customer name"}};
  for (const Case& c : cases) {
    auto* i = QAccessible::queryAccessibleInterface(c.w);
    ASSERT_TRUE(i) << c.name;
    EXPECT_EQ(i->role(), c.role) << c.name;
    EXPECT_EQ(i->text(QAccessible::Name), QString::fromUtf8(c.name));
  }
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(tab)->state().selected);

  // A disabled button offers nothing to press.
  QSignalSpy clicked(icon, &QToolButton::clicked);
  auto* iconA = QAccessible::queryAccessibleInterface(icon);
  iconA->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(clicked.wait(1000));
  icon->setEnabled(false);
  EXPECT_TRUE(iconA->actionInterface()->actionNames().isEmpty());
  iconA->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(20);
  EXPECT_EQ(clicked.size(), 1);
}

// A dropdown says what it asks for and holds what it shows: its own name, else its label's, else
// (unnamed) only the item it shows, which is how a test tells it has no name.
TEST(Accessibility, DropdownsAreNamedByWhatTheyAskAndHoldTheirItem) {
  installAccessibility();
  QWidget page;
  auto* lay = new QVBoxLayout(&page);
  auto dropdown = [&](const QString& name) {
    auto* c = new ComboBox(&page);
    c->addItems({QStringLiteral("2018"), QStringLiteral("2019")});
    c->setCurrentIndex(1);
    c->setAccessibleName(name);
    lay->addWidget(c);
    return c;
  };
  ComboBox* year = dropdown(QStringLiteral("Year"));
  ComboBox* labelled = dropdown(QString());
  auto* label = new QLabel(QStringLiteral("Make"), &page);
  label->setBuddy(labelled);
  ComboBox* unnamed = dropdown(QString());
  page.show();

  struct Case {
    QWidget* w;
    const char* name;
  } cases[] = {{year, "Year"}, {labelled, "Make"}, {unnamed, "2019"}};
  for (const Case& c : cases) {
    auto* i = QAccessible::queryAccessibleInterface(c.w);
    EXPECT_EQ(i->role(), QAccessible::ComboBox);
    EXPECT_EQ(i->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_EQ(i->text(QAccessible::Value), QStringLiteral("2019"));
  }
  auto* i = QAccessible::queryAccessibleInterface(year);
  EXPECT_EQ(i->child(0)->object(), year->view());
  i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor([&] { return year->view()->isVisible(); }, 1000));
  year->hidePopup();

  // A name's initial on its badge is not read: the name beside it says it.
  auto* card = new TapCard(&page);
  auto* row = new QHBoxLayout(card);
  row->addWidget(nameBadge(QStringLiteral("Ada Park"), 32, card));
  row->addWidget(new QLabel(QStringLiteral("Ada Park"), card));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name), "Ada Park");
}
