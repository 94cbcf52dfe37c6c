/*
 * Tests the shell's small controls: the text-to-number and number-to-text helpers behind numeric
 * entries, the file-name cleaner, the one-line and multi-line Field, NumField, and PdfButtons.
 * PdfButtons is driven through FakeOutput, installed globally with setDocumentOutput. FakeOutput
 * records each name passed to print or share and answers with a settable error string. Results of
 * button clicks are read back as the app's current message, which is why each PdfButtons needs the
 * app as its parent. The test puts a null output back at its end so that no later test uses the
 * fake.
 */
#include "app/shell/controls.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "app/shell/ui.h"

// The cases expect that characters other than digits, the point and the minus are dropped
// ("$1,250.50" reads 1250.5, "12 hrs" reads 12), and that what remains must form a single number
// or reads 0 ("1.5.2", "5-").
TEST(NumberText, ParsesWhatIsLeftOfTheEntry) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"", 0},
      {"-", 0},
      {".", 0},
      {"-2", -2},
      {"1.5.2", 0},
      {".5", 0.5},
      {"$1,250.50", 1250.5},
      {"12 hrs", 12},
      {"5-", 0},
      {"1.", 1},
      {"007", 7},
      {"-0", 0},
      {"abc", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumber(QString::fromUtf8(c.text)), c.want) << c.text;
  // "-0" must give positive zero; the table's EXPECT_EQ cannot catch a negative zero because -0.0
  // == 0.0.
  EXPECT_FALSE(std::signbit(parseNumber("-0")));
}

// 400 nines overflow a double, so the whole entry reads 0 rather than infinity; after "0." the
// same digits stay in range and round up to 1.0.
TEST(NumberText, NeverYieldsNanOrInfinity) {
  const QString huge = QString(400, u'9');
  EXPECT_EQ(parseNumber(huge), 0);
  EXPECT_EQ(parseNumber("-" + huge), 0);
  EXPECT_EQ(parseNumber("0." + huge), 1.0);  // rounds, stays finite
}

// Zero and NaN both show as empty text; every other value is written out in full digits with no
// exponent, and 0.1 + 0.2 keeps the digits that tell it apart from 0.3.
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

// Each run of characters other than ASCII letters and digits becomes a single hyphen, and runs at
// either end are removed. An accented letter counts as such a character, and an input made only of
// them gives empty text.
TEST(FileSafe, ReplacesRunsOfOtherCharacters) {
  EXPECT_EQ(fileSafe(QString::fromUtf8("RO 5001 · 2019 Honda Civic")), "RO-5001-2019-Honda-Civic");
  EXPECT_EQ(fileSafe("  Warranty story  "), "Warranty-story");
  EXPECT_EQ(fileSafe(QString::fromUtf8("···")), "");
  EXPECT_EQ(fileSafe(QString::fromUtf8("Citroën C4")), "Citro-n-C4");
}

// The initial "Ann" is not reported: the first entry seen is "An", after the backspace. Deleting
// the whole selection then reports the empty text.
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

// With a line count of 4, the editor grows line by line until it shows four lines. Past that its
// height stays the same, and a scroll bar appears when needed. The widget is shown so that the
// heights come from a real layout.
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

// A zero value shows as an empty entry, because numberText(0) is "". Typing "-2" reports once per
// key: "-" parses to 0, then "-2" parses to -2. The prefix and suffix never appear in the entry's
// text.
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

namespace {

// An empty error stands for success; any other text is the reason given for the failure.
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
  // The builder runs on every click, so print and share each build their own PDF; that is why
  // builds reaches 2.
  auto* buttons = new PdfButtons(
      "RO-5001.pdf",
      [&]() -> QCoro::Task<pdf::BuildResult> {
        ++builds;
        co_return pdf::BuildResult{"%PDF-1.4", {}, 1};
      },
      true);
  // With false as the third argument, no share button is made.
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

  // The output's reason is prefixed with the action that failed.
  out->error = "No printer.";
  buttons->printButton()->click();
  EXPECT_EQ(currentMessage(&app), "Could not print: No printer.");

  // An exception thrown inside the builder is caught, and its what() text becomes the share
  // failure message.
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
  // Each builder returns no PDF bytes, only an error text. The message carries that text when it
  // is given, and a fixed sentence when it is empty.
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
