/*
 * Drives the warranty tab of one job inside a shell window. A loopback server answers the learning
 * sign-up, the learning write and translation, and a KeptOutput takes the place of printing. The
 * fixture seeds one ticket, points the learning config and the translate base at the server, swaps
 * the document output, builds the tab, and puts those hooks back in TearDown. Tests edit the job's
 * WarrantyInput directly and call refresh or reopen, or type into Field widgets. They then check
 * both the stored record and the widgets found under the warrantyScroll content. Two free tests
 * check scoreColor and adviceFixLabel without any window.
 */
#include "app/workspace/warranty_tab.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include "app/services/fix_sharing.h"
#include "app/services/translator.h"
#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"
#include "app/ui/controls.h"
#include "app/workspace/warranty_examples.h"
#include "app/workspace/warranty_intel.h"
#include "app/workspace/warranty_share.h"
#include "platform/clients/memory_credential_store.h"
#include "tests/home/shell_fixture.h"
#include "tests/services/loopback_server.h"

namespace {

// Path of the learning write; tests count requests to it to see how many cases were shared.
const QByteArray kWrite = "/v1/projects/stavenor/databases/default/documents/learning";
// Translate endpoint; each translation test sets its own canned reply for it.
const QByteArray kTranslate = "/api/translate";

// Keeps what the PDF buttons hand over instead of printing.
class KeptOutput : public DocumentOutput {
 public:
  // Both overrides only record the name and bytes and finish at once with an empty QString, so
  // QCoro::waitFor on printNow returns with the output ready to inspect.
  QCoro::Task<QString> print(QByteArray pdf, QString name) override {
    printed << qMakePair(name, pdf);
    co_return QString();
  }
  QCoro::Task<QString> share(QByteArray pdf, QString name) override {
    printed << qMakePair(name, pdf);
    co_return QString();
  }
  // Name and PDF bytes in call order; print and share both append to this one list.
  QList<QPair<QString, QByteArray>> printed;
};

class WarrantyTabTest : public ShellTest {
 protected:
  // The credential store, learning config and document output are all set before the tab is built,
  // so the tab and its PDF buttons are created over the test hooks. The ticket's RO and vehicle
  // feed the PDF file name checked later.
  void SetUp() override {
    ShellTest::SetUp();
    open(1000, 900);
    Ticket t(QStringLiteral("job1"));
    t.ro = "5001";
    t.vehicle = "2019 Nissan Rogue";
    AppData::i().tickets = {t};
    setCredentialStore(keyring);
    savedConfig = Learning::config();
    // All three service addresses point at the loopback server, followed by a 3000 ms duration.
    Learning::setConfig({"k", "stavenor", "default", server.base(), server.base(), server.base(),
                         std::chrono::milliseconds(3000)});
    // Called after setConfig so learning state left by an earlier test does not carry into this
    // one.
    Learning::resetForTests();
    // A canned sign-up reply with tokens, so a share can get as far as the write request.
    server.reply("/v1/accounts:signUp", {200, R"({"idToken":"id","refreshToken":"rt"})"});
    server.reply(kWrite, {200, "{}"});
    setTranslateBaseForTests(server.base());
    // The provider hands back a fixed token, so toEnglish reaches the server without a real
    // account.
    setTranslateAccountProvider([]() -> std::optional<TranslateAccount> {
      return TranslateAccount{false, []() -> QCoro::Task<QString> { co_return "tok"; }};
    });
    savedOutput = documentOutput();
    setDocumentOutput(output);
    tab = new WarrantyTab("job1", app.get());
    tab->setGeometry(0, 0, 1000, 900);
    tab->show();
    settle();
  }
  // Deletes the tab before resetting the hooks it was built with, then restores each hook to the
  // value SetUp saved or cleared.
  void TearDown() override {
    delete tab.data();
    setDocumentOutput(savedOutput);
    setTranslateAccountProvider(nullptr);
    setTranslateBaseForTests({});
    Learning::setConfig(savedConfig);
    Learning::resetForTests();
    ShellTest::TearDown();
  }

  // A one-millisecond wait that lets queued events and posted layout calls run; tests call it
  // after clicks that schedule work.
  static void settle() { QTest::qWait(1); }
  // A fresh tab over the job as it stands (its boxes show the record's values).
  void reopen() {
    // Deleting through QPointer leaves tab null until the new one is assigned. The new tab reads
    // the stored record, so tests use this to compare edits with what a fresh build shows.
    delete tab.data();
    tab = new WarrantyTab("job1", app.get());
    tab->setGeometry(0, 0, 1000, 900);
    tab->show();
    settle();
  }
  void shoot(const QString& name) {
    // Widgets added to a shown layout appear with a queued call; let every layout pass run.
    for (int i = 0; i < 5; ++i) {
      QTest::qWait(40);
      tab->findChild<QScrollArea*>("warrantyScroll")->widget()->layout()->activate();
    }
    // Captures the scroll content widget rather than the tab itself.
    screenshot(tab->findChild<QScrollArea*>("warrantyScroll")->widget(), name);
  }
  // A reference into the global store's first ticket. Tests write to it and then refresh, so the
  // tab picks the change up.
  static Ticket& job() { return AppData::i().tickets[0]; }
  static WarrantyInput& w() { return job().w; }

  // A widget of the boxes shown now (not of boxes waiting to be deleted).
  template <typename T = QWidget>
  T* get(const QString& name) const {
    return tab->findChild<QScrollArea*>("warrantyScroll")->widget()->findChild<T*>(name);
  }
  template <typename T = QWidget>
  QList<T*> all(const QString& name) const {
    return tab->findChild<QScrollArea*>("warrantyScroll")->widget()->findChildren<T*>(name);
  }
  // Text of the Field with this tag in the current boxes; this crashes, rather than failing, if no
  // such Field exists.
  QString fieldText(const QString& tag) const { return get<Field>(tag)->text(); }
  // Moves the caret to the end before typing, so the text is added to what the box already holds,
  // for both multi-line and one-line inputs. The ASSERT ends only this helper, not the calling
  // test.
  void type(const QString& tag, const QString& text) {
    Field* f = get<Field>(tag);
    ASSERT_TRUE(f) << tag.toStdString();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(f->input()))
      multi->moveCursor(QTextCursor::End);
    if (auto* line = qobject_cast<QLineEdit*>(f->input())) line->end(false);
    QTest::keyClicks(f->input(), text);
  }
  // Text of the score label as the tab shows it; used as failure output.
  QString score() const { return get<QLabel>("score")->text(); }
  // Waits until the server has seen `n` requests to `path`.
  bool waitRequests(const QByteArray& path, int n) {
    return QTest::qWaitFor([&] { return server.to(path).size() >= n; }, 3000);
  }

  // Fills the part, the code list and the failure that the sharing test builds on; refresh makes
  // the tab show them.
  void fillSharable() {
    w().replaced = "ECM";
    w().codes = "ECM: P0192-00 Fuel rail pressure sensor circuit low (current)";
    w().failure = "ecm shorted internally";
    tab->refresh();
  }

  // Answers canned replies per path and records every request, so tests can count calls per path.
  LoopbackServer server;
  // Keeps credentials in memory for the learning sign-in set up in SetUp.
  std::shared_ptr<MemoryCredentialStore> keyring = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<KeptOutput> output = std::make_shared<KeptOutput>();
  std::shared_ptr<DocumentOutput> savedOutput;
  LearningConfig savedConfig;
  // A QPointer, so a deleted tab reads as null instead of dangling.
  QPointer<WarrantyTab> tab;
};

// The cases pin the cut-offs at both edges. 12/14 ≈ 0.857 and 17/20 = 0.85 give the first colour,
// while 11/13 ≈ 0.846 does not. 7/11 ≈ 0.636 and 3/5 = 0.6 give the middle colour, while 6/11 ≈
// 0.545 gives the last.
TEST(ScoreColour, ThresholdsAreInclusive) {
  const struct {
    int passed, total;
    QColor colour;
  } cases[] = {{12, 14, QColor(0x22, 0xC5, 0x5E)}, {11, 13, QColor(0xFA, 0xCC, 0x15)},
               {7, 11, QColor(0xFA, 0xCC, 0x15)},  {6, 11, QColor(0xEF, 0x44, 0x44)},
               {17, 20, QColor(0x22, 0xC5, 0x5E)}, {3, 5, QColor(0xFA, 0xCC, 0x15)}};
  for (const auto& c : cases)
    EXPECT_EQ(scoreColor(double(c.passed) / c.total), c.colour) << c.passed << "/" << c.total;
}

// With no part, the label is just the pieces. A part goes first as "Part: …" with a middle dot
// after it, and a fix text adds "· add the follow-up". In these cases the first piece is
// capitalised when a fix text is present and stays lowercase when it stands alone. Empty advice
// gives an empty label.
TEST(AdviceFixLabel, PiecesAndTheCapitalP) {
  PartAdvice a;
  a.needsProgramming = a.needsConfiguration = true;
  a.fix = "Relearn.";
  EXPECT_EQ(adviceFixLabel(a), "Programmed, configured \u00b7 add the follow-up");
  PartAdvice b;
  b.needsCalibration = true;
  EXPECT_EQ(adviceFixLabel(b), "calibrated");
  b.part = "radar";
  EXPECT_EQ(adviceFixLabel(b), "Part: radar \u00b7 calibrated");
  EXPECT_EQ(adviceFixLabel(PartAdvice()), "");
}

TEST_F(WarrantyTabTest, EmptyTab) {
  shoot("warranty-tab-empty");
  EXPECT_FALSE(get("quickStoryBox")->isVisible());
  EXPECT_FALSE(get("wordingBox")->isVisible());
  EXPECT_FALSE(get("opLines")->isVisible());
  EXPECT_FALSE(get("fixAll")->isVisible());
  // The year list runs from next year down to 1990 with no choice made; the make list holds 38
  // entries.
  EXPECT_EQ(get<QComboBox>("year")->currentIndex(), -1);
  EXPECT_EQ(get<QComboBox>("year")->itemText(0), QString::number(QDate::currentDate().year() + 1));
  EXPECT_EQ(get<QComboBox>("year")->itemText(get<QComboBox>("year")->count() - 1), "1990");
  EXPECT_EQ(get<QComboBox>("make")->count(), 38);
  EXPECT_EQ(get<QLabel>("score")->property("colour").toString(), "#ef4444");
  EXPECT_EQ(get<QLabel>("scoreNote")->text(), "Fill the gaps below");
  // Caps is on for a new record, so even an empty story opens with the upper-case heading.
  EXPECT_TRUE(tab->storyText().startsWith("CONCERN: "));
}

// Typing must update the record and mark a save pending while the same Field widget, its key and
// its focus survive. This shows the refresh works in place rather than rebuilding the boxes. The
// key ends in the tab's generation, which is 0 until an example or a fix rebuilds the boxes.
TEST_F(WarrantyTabTest, TypingRefreshesInPlaceAndKeepsTheBox) {
  Field* failure = get<Field>("failure");
  failure->input()->setFocus();
  type("failure", "ecm shorted internally");
  settle();
  EXPECT_EQ(w().failure, "ecm shorted internally");
  EXPECT_TRUE(AppData::i().savePending());
  EXPECT_EQ(get<Field>("failure"), failure);
  EXPECT_EQ(failure->key(), "failure0");
  EXPECT_TRUE(failure->input()->hasFocus());
  EXPECT_TRUE(get("wordingBox")->isVisible());
  EXPECT_TRUE(tab->storyText().contains("ECM"));

  // The year shown only when listed; the quick story still uses the stored text.
  w().qYear = "1985";
  w().qMake = "Trabant";
  w().qText = "customer states no start. i replaced the ecm.";
  tab->refresh();
  EXPECT_EQ(get<QComboBox>("year")->currentIndex(), -1);
  EXPECT_EQ(get<QComboBox>("make")->currentIndex(), -1);
  EXPECT_TRUE(get("quickStoryBox")->isVisible());
  // Emits the activated signal directly, as a user pick would; the handler writes the chosen text
  // to qMake.
  get<QComboBox>("make")->activated(get<QComboBox>("make")->findText("Nissan"));
  EXPECT_EQ(w().qMake, "Nissan");

  // A chip toggles its test key; op codes show their lines and total.
  QTest::mouseClick(get<QPushButton>("test_wiring"), Qt::LeftButton);
  EXPECT_TRUE(w().checks.contains("wiring"));
  // The op line splits into code, description and hours, giving one line and a total of 1.2.
  type("ops", "123456, Replace ECM, 1.2");
  EXPECT_EQ(all<QLabel>("opLine").size(), 1);
  EXPECT_EQ(get<QLabel>("opTotal")->text(), "Total flag time: 1.2 hrs");
}

// Caps starts true, so the button offers "Normal case". One click turns caps off, and the caps
// switch, the story heading and the wording all follow. The switch then turns it back on, and the
// button text follows the flag as well.
TEST_F(WarrantyTabTest, CaseButtonAndSwitchChangeTheSameFlag) {
  w().qText = "customer states the radio is dead. i replaced the radio.";
  w().failure = "radio failed";
  tab->refresh();
  QPushButton* caseButton = get<QPushButton>("caseButton");
  EXPECT_EQ(caseButton->text(), "Normal case");
  caseButton->click();
  EXPECT_FALSE(w().caps);
  EXPECT_FALSE(get<QAbstractButton>("caps")->isChecked());
  EXPECT_EQ(caseButton->text(), "ALL CAPS");
  EXPECT_TRUE(tab->storyText().startsWith("Concern: "));
  EXPECT_FALSE(get<QTextEdit>("wording")->toPlainText().contains("RADIO"));
  get<QAbstractButton>("caps")->click();
  EXPECT_TRUE(w().caps);
  EXPECT_TRUE(tab->storyText().startsWith("CONCERN: "));
  EXPECT_TRUE(get<QTextEdit>("wording")->toPlainText().contains("RADIO"));
  EXPECT_EQ(caseButton->text(), "Normal case");
}

// Which characters of a view are drawn highlighted ('1') or plain ('0'), paragraph breaks plain.
QString highlightedIn(const QTextEdit* view) {
  QString out;
  for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
    // One '0' per paragraph break stands for the newline that toPlainText puts between blocks, so
    // the string lines up index for index with the plain text.
    if (b != view->document()->begin()) out += u'0';
    for (auto it = b.begin(); !it.atEnd(); ++it)
      out += QString(it.fragment().length(),
                     it.fragment().charFormat().fontWeight() == QFont::ExtraBold ? u'1' : u'0');
  }
  return out;
}

// The same for lines each highlighted on its own, one paragraph each.
QString highlightedOf(const QStringList& lines) {
  QString out;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Matches the '0' that highlightedIn writes at each block break, so a view compares with its
    // lines joined by newlines.
    if (i > 0) out += u'0';
    for (const Span& s : highlight(lines[i]))
      out += QString(s.text.size(), s.highlighted ? u'1' : u'0');
  }
  return out;
}

// A long failure text edited anywhere: the wording and the story change in place, and show the
// text and the highlights a fresh derivation gives.
TEST_F(WarrantyTabTest, LongFailureFollowsEveryEditInPlace) {
  QString failure;
  // Sixty repeats of two sentences make a text several thousand characters long.
  for (int i = 0; i < 60; ++i)
    failure += QStringLiteral(
                   "Found coil %1 shorted internally causing the driver to fail. "
                   "Harness checked OK; ")
                   .arg(i);
  w().failure = failure;
  tab->refresh();
  auto* wording = get<QTextEdit>("wording");
  auto* story = get<QTextEdit>("story");
  auto* edit = qobject_cast<QPlainTextEdit*>(get<Field>("failure")->input());
  ASSERT_TRUE(wording && story && edit);
  // Each step rebuilds the expected wording and story from the record with the same functions the
  // tab uses, upper-casing when caps is on. It compares both the text and the highlight of every
  // character.
  auto expectShown = [&](const char* step) {
    SCOPED_TRACE(step);
    QStringList lines = warrantySentences(w().failure);
    if (w().caps)
      for (QString& line : lines) line = line.toUpper();
    EXPECT_EQ(wording->toPlainText(), lines.join(u'\n'));
    EXPECT_EQ(highlightedIn(wording), highlightedOf(lines));
    const QString built = buildWarrantyStory(w(), job().vehicle);
    EXPECT_EQ(story->toPlainText(), built);
    EXPECT_EQ(highlightedIn(story), highlightedOf({built}));
  };
  expectShown("opened");
  edit->setFocus();
  QTextCursor c = edit->textCursor();
  // Places the caret at the middle of the text, inside some sentence, before typing.
  c.setPosition(int(failure.size() / 2));
  edit->setTextCursor(c);
  QTest::keyClicks(edit, " seized and leaking. ");
  expectShown("typed in the middle");
  // c is a copy of the edit's cursor, but it still edits the same document, so the cut and the
  // later replacement go through the edit's change handling.
  c = edit->textCursor();
  c.setPosition(10);
  c.setPosition(300, QTextCursor::KeepAnchor);
  c.removeSelectedText();  // sentences run together
  expectShown("a stretch cut out");
  // A typed period splits the run-together sentences again.
  QTest::keyClick(edit, Qt::Key_Period);
  expectShown("a period typed");
  // Caps starts on, so this click switches to normal case.
  get<QAbstractButton>("caps")->click();
  expectShown("normal case");
  // Selects everything and replaces it, leaving a single short sentence.
  c.setPosition(0);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  c.insertText(QStringLiteral("open circuit"));
  expectShown("replaced");
  // The same widgets as at the start mean every step updated them in place.
  EXPECT_EQ(get<QTextEdit>("wording"), wording);
  EXPECT_EQ(get<QTextEdit>("story"), story);
}

// Line breaks stored by another device or an older store (CR LF, a lone CR): typing at the end of
// "What failed" leaves the built story and its highlights as a fresh build of the page shows
// them, and the stored concern as it was.
TEST_F(WarrantyTabTest, StoredLineBreaksShowAsAFreshBuild) {
  const QString concern =
      QStringLiteral("Check engine light on\r\nRuns rough at idle\rStalls when cold\r\n");
  // The concern keeps CR LF, a lone CR and a trailing CR LF, and the codes use CR LF.
  w().concern = concern;
  w().codes = QStringLiteral("P0303\r\nP0300");
  w().failure = QStringLiteral("coil 3 had an internal short");
  // Reopens so the boxes are built from the stored CR text rather than from typing.
  reopen();
  type("failure", ". Misfire on cylinder 3");
  settle();
  auto* story = get<QTextEdit>("story");
  const QString typed = story->toPlainText();
  const QString marks = highlightedIn(story);
  EXPECT_EQ(w().concern, concern);
  EXPECT_TRUE(typed.contains("misfire on cylinder 3", Qt::CaseInsensitive)) << typed.toStdString();
  // A second fresh build after typing must show the same text and highlights as the typed-in-place
  // view.
  reopen();
  EXPECT_EQ(get<QTextEdit>("story")->toPlainText(), typed);
  EXPECT_EQ(highlightedIn(get<QTextEdit>("story")), marks);
  EXPECT_EQ(get<QTextEdit>("story")->toPlainText(), tab->storyText());
  EXPECT_EQ(fieldText("concern"), QString(concern).replace("\r\n", "\n").replace('\r', '\n'));
}

TEST_F(WarrantyTabTest, ExampleFillsTheBoxesAndKeepsTheRest) {
  w().qYear = "2018";
  w().qText = "hola";
  w().correctionNote = "typed";
  w().calibrated = true;
  w().oldPn = "A1";
  tab->refresh();
  // Picking an example twice raises the generation once per pick, to 2.
  for (int round = 0; round < 2; ++round) {
    click(get("examples"));
    QDialog* sheet = waitDialog("examplesSheet");
    ASSERT_TRUE(sheet);
    const auto rows = sheet->findChildren<TapCard*>("example");
    // Eighteen examples are listed; row 9 is the radio example named in the comment.
    ASSERT_EQ(rows.size(), 18);
    click(rows[9]);  // "Radio stopped communicating"
    settle();
  }
  // An example overwrites the story fields and clears calibrated and the correction note. The
  // quick-story fields and the old part number are left as they were.
  EXPECT_EQ(tab->generation(), 2);
  EXPECT_TRUE(w().programmed);
  EXPECT_TRUE(w().configured);
  EXPECT_FALSE(w().calibrated);
  EXPECT_EQ(w().correctionNote, "");
  EXPECT_EQ(w().qYear, "2018");
  EXPECT_EQ(w().qText, "hola");
  EXPECT_EQ(w().oldPn, "A1");
  EXPECT_EQ(w().checks,
            QStringList({"concern", "scan", "tsb", "connector", "power", "network", "nocomm"}));
  EXPECT_EQ(fieldText("concern"), "Radio screen black, no sound, backup camera not displaying");
  EXPECT_EQ(fieldText("replaced"), "radio");
  // The key suffix 2 follows the generation, so these boxes were rebuilt by the second pick.
  EXPECT_EQ(get<Field>("concern")->key(), "concern2");
  EXPECT_TRUE(get<QPushButton>("configured")->isChecked());
}

TEST_F(WarrantyTabTest, CompleteStoryIsGreen) {
  // Applies the second stored example, then adds the part numbers, software versions, note and op
  // line directly.
  applyExample(w(), storyExamples()[1]);  // ECM internal short
  w().oldPn = "23703-9FZ0A";
  w().newPn = "23703-9FZ0B";
  w().swBefore = "A1";
  w().swAfter = "A2";
  w().correctionNote = "Programmed the new ECM and verified the repair, fuse holds";
  w().ops = "123456, Replace ECM, 1.2";
  // Reopens so the boxes show values written straight to the record.
  reopen();
  const QList<CheckItem> items = storyCheck(w());
  int passed = 0;
  for (const CheckItem& i : items) passed += i.ok;
  // The passed ratio must reach 0.85, the edge that gives the green colour in the ScoreColour
  // cases.
  EXPECT_GE(double(passed) / items.size(), 0.85) << score().toStdString();
  EXPECT_EQ(get<QLabel>("score")->property("colour").toString(), "#22c55e");
  EXPECT_EQ(get<QLabel>("scoreNote")->text(), "Ready to submit");
  // One checkItem row per item storyCheck returns.
  EXPECT_EQ(all("checkItem").size(), items.size());
  shoot("warranty-tab-complete");
}

TEST_F(WarrantyTabTest, FixAllWithTwoEntriesAndOneFix) {
  // A failure text that names two parts yields two advice entries and a "Fix all 2" button.
  type("failure", "TCM shorted internally and the fuel pump failed");
  const QList<PartAdvice> advice = partAdvice(w());
  ASSERT_EQ(advice.size(), 2);
  QPushButton* fixAll = get<QPushButton>("fixAll");
  ASSERT_TRUE(fixAll->isVisible());
  EXPECT_EQ(fixAll->text(), "Fix all 2 for me");
  EXPECT_EQ(all("adviceCard").size(), 2);
  click(get("tipsHead"));  // the tile opens from its whole head, not only the chevron
  EXPECT_TRUE(get("tipsBody")->isVisible());
  EXPECT_EQ(get<QLabel>("tipsTitle")->text(), "Warranty admin tips: Nissan");
  shoot("warranty-tab-advice");

  // In a narrow window a fix's label takes its two lines and the button grows to hold them.
  tab->setGeometry(0, 0, 660, 900);
  shoot("warranty-tab-advice-narrow");
  for (QPushButton* b : all<QPushButton>("adviceFix")) {
    auto* label = b->findChild<ElidedLabel*>("fixLabel");
    ASSERT_TRUE(label);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << b->property("label").toString().toStdString();
    EXPECT_LE(label->geometry().bottom(), b->height());
  }
  tab->setGeometry(0, 0, 1000, 900);

  // Fix all sets replaced to the first advice's part and raises the generation to 1. The failure
  // text stays exactly as typed.
  click(fixAll);
  settle();
  EXPECT_EQ(w().replaced, advice[0].part);
  EXPECT_EQ(fieldText("replaced"), advice[0].part);
  EXPECT_EQ(tab->generation(), 1);
  EXPECT_TRUE(get("tipsBody")->isVisible());  // a fix does not close the tips
  EXPECT_EQ(w().failure, "TCM shorted internally and the fuel pump failed");

  // One fix, pressed twice, appends its follow-up once.
  const int before = w().correctionNote.size();
  // Finds the buttons again after any rebuild and clicks only the first; the break makes the loop
  // a "first one, if any".
  for (QPushButton* b : all<QPushButton>("adviceFix")) {
    click(b);
    settle();
    break;
  }
  const QString note = w().correctionNote;
  for (QPushButton* b : all<QPushButton>("adviceFix")) {
    click(b);
    settle();
    break;
  }
  EXPECT_GE(note.size(), before);
  // The second press of the same fix leaves the note unchanged, so the follow-up is added at most
  // once.
  EXPECT_EQ(w().correctionNote, note);
  EXPECT_EQ(fieldText("correctionNote"), note);
}

TEST_F(WarrantyTabTest, StoryPdfFileNameAndCopy) {
  PdfButtons* pdf = tab->pdfButtons();
  ASSERT_TRUE(pdf);
  // The name joins "Warranty-story", "RO-" with the RO number, and the vehicle's words, all with
  // hyphens.
  EXPECT_EQ(tab->pdfFileName(), "Warranty-story-RO-5001-2019-Nissan-Rogue.pdf");
  // Runs printNow to completion; KeptOutput records the name, and the bytes begin with the PDF
  // header.
  QCoro::waitFor(pdf->printNow());
  ASSERT_EQ(output->printed.size(), 1);
  EXPECT_EQ(output->printed[0].first, "Warranty-story-RO-5001-2019-Nissan-Rogue.pdf");
  EXPECT_TRUE(output->printed[0].second.startsWith("%PDF"));

  // The name follows the job's title.
  job().vehicle = "2020 Ford F-150";
  tab->refresh();
  EXPECT_EQ(tab->pdfFileName(), "Warranty-story-RO-5001-2020-Ford-F-150.pdf");

  click(get("copyStory"));
  // Copy puts the same text that storyText returns on the clipboard.
  EXPECT_EQ(QApplication::clipboard()->text(), tab->storyText());
  EXPECT_EQ(currentMessage(tab), "Story copied. Paste it into your warranty system.");
}

TEST_F(WarrantyTabTest, SharingOnceOnlyWithConsentAndWithoutTheCustomer) {
  job().customer = "Jane Roe";
  job().vin = "5N1AT2MV7HC123456";
  fillSharable();
  // The note carries the customer's name in mixed case and the VIN in lower case, to test that the
  // scrubbing ignores case.
  w().correctionNote = "Told jane ROE her 5n1at2mv7hc123456 is fixed";
  // Copy and print close together send one case.
  click(get("copyStory"));
  QCoro::waitFor(tab->pdfButtons()->printNow());
  ASSERT_TRUE(waitRequests(kWrite, 1));
  // Waits a little after the first write so a second, wrongly sent write would show up in the
  // count.
  QTest::qWait(50);
  ASSERT_EQ(server.to(kWrite).size(), 1);
  const QByteArray body = server.to(kWrite)[0].body;
  EXPECT_FALSE(body.toLower().contains("jane")) << body.toStdString();
  EXPECT_FALSE(body.toLower().contains("5n1at2mv7")) << body.toStdString();
  // The sent fix starts with "Replaced " and the part, with the name replaced by "customer" and
  // the VIN by "[vin]".
  EXPECT_TRUE(
      body.contains("\"fix\":{\"stringValue\":\"Replaced ECM. Told customer her [vin] is fixed\"}"))
      << body.toStdString();
  EXPECT_TRUE(body.contains("Full scan"));
  // sharedKey holds the unscrubbed fix text, then '|', then the code "P0192" without its "-00"
  // suffix; an equal key means there is nothing new to send.
  EXPECT_EQ(w().sharedKey, "Replaced ECM. Told jane ROE her 5n1at2mv7hc123456 is fixed|P0192");
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentMessage(tab) == kShareNotice; }, 1000));

  // The same fix again sends nothing; switched off, a changed fix sends nothing either.
  click(get("copyStory"));
  QTest::qWait(50);
  EXPECT_EQ(server.to(kWrite).size(), 1);
  // With learning switched off, a changed note sends nothing and sharedKey keeps the old value, so
  // turning learning back on still sees a change.
  ASSERT_TRUE(Learning::setEnabled(false));
  type("correctionNote", " today");
  click(get("copyStory"));
  QTest::qWait(50);
  EXPECT_EQ(server.to(kWrite).size(), 1);
  EXPECT_TRUE(w().sharedKey.endsWith("is fixed|P0192"));

  // On again: shared, and the notice is not shown a second time.
  ASSERT_TRUE(Learning::setEnabled(true));
  // Copying the quick story never shares; only the later story copy sends the second write.
  click(get("copyQuick"));  // the quick story's copy never shares
  click(get("copyStory"));
  ASSERT_TRUE(waitRequests(kWrite, 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w().sharedKey.endsWith("today|P0192"); }, 1000));
  // The share notice appears only the first time.
  EXPECT_NE(currentMessage(tab), kShareNotice);
}

TEST_F(WarrantyTabTest, TranslationWritesOnlyTheStoryFieldsAndUndoes) {
  w().qText = "el radio no funciona";
  w().concern = "no hay sonido";
  w().failure = "radio fallado";
  w().ops = "1, x, 1";
  w().qYear = "2019";
  tab->refresh();
  const Json before = w().toJson();
  // Only qText carries a usable answer. A null concern and an empty failure are ignored, and ops
  // and sharedKey are not fields translation writes.
  server.reply(kTranslate, {200, R"({"fields":{"qText":"the radio is dead","concern":null,)"
                                 R"("failure":"","ops":"HACKED","sharedKey":"x"}})"});
  QCoro::waitFor(tab->toEnglish());
  settle();
  ASSERT_EQ(server.to(kTranslate).size(), 1);
  // The vehicle sent is built from the quick year alone, since no make is set.
  EXPECT_TRUE(server.to(kTranslate)[0].body.contains("\"vehicle\":\"2019\""));
  EXPECT_EQ(w().qText, "the radio is dead");
  EXPECT_EQ(w().concern, "no hay sonido");
  EXPECT_EQ(w().failure, "radio fallado");
  EXPECT_EQ(w().ops, "1, x, 1");
  EXPECT_EQ(w().sharedKey, "");
  EXPECT_EQ(fieldText("qText"), "the radio is dead");
  EXPECT_EQ(currentMessage(tab), "Story is in English now. Read it over before you send it.");
  // An edit after translation does not stop Undo: it restores the whole record as it was before
  // translating, dropping the typed text too.
  type("concern", " edited");
  QPushButton* undo = app->messages()->actionButton();
  ASSERT_TRUE(undo->isVisible());
  EXPECT_EQ(undo->text(), "Undo");
  undo->click();
  settle();
  EXPECT_EQ(w().toJson(), before);
  EXPECT_EQ(fieldText("qText"), "el radio no funciona");

  // Failures leave the story as it was and end the busy state.
  for (const LoopbackServer::Reply& r :
       {LoopbackServer::Reply{503, "{}"}, LoopbackServer::Reply{200, "not json"}}) {
    server.reply(kTranslate, r);
    QCoro::waitFor(tab->toEnglish());
    EXPECT_EQ(w().toJson(), before);
    EXPECT_FALSE(tab->translating());
    EXPECT_TRUE(get<QPushButton>("translate")->isEnabled());
  }
  // The 503 reply sets this message; the non-JSON reply adds none, so it is still the current
  // message.
  EXPECT_EQ(currentMessage(tab), "Translate isn't switched on yet. It's coming soon.")
      << "a reply that is not JSON shows nothing new";
}

// With only a year and a make there is no text to translate. The tab shows a prompt and sends no
// request at all, not even a sign-up.
TEST_F(WarrantyTabTest, TranslateWithNothingToTranslateCallsNothing) {
  w().qYear = "2019";
  w().qMake = "Nissan";
  tab->refresh();
  click(get("translate"));
  settle();
  EXPECT_EQ(currentMessage(tab),
            "Type or say the story first, in any language. Then tap Translate.");
  EXPECT_TRUE(server.requests.isEmpty());
}

// A saved story with a long name takes two lines: the list is as tall as its rows, none cut.
TEST_F(WarrantyTabTest, SavedStoriesAreAsTallAsTheirRowsWhateverTheName) {
  StoryTemplate story;
  story.name = QStringLiteral(
      "Ignition coil 3 internal short with misfire on cylinder 3, coil and spark plug replaced, "
      "adaptations relearned and road tested");
  story.data = Json{{"replaced", "Ignition coil"}};
  AppData::i().shop.stories << story;
  click(get("savedStories"));
  QDialog* d = waitDialog("savedStories");
  ASSERT_TRUE(d);
  QTest::qWait(20);
  auto* scroll = d->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  QList<TapCard*> rows = scroll->widget()->findChildren<TapCard*>();
  // Two cards are in the list, and the stored story's row is the last.
  ASSERT_EQ(rows.size(), 2);
  auto* title = rows.last()->findChild<ElidedLabel*>("rowTitle");
  // The long name wraps to exactly two lines at the title's width.
  EXPECT_EQ(title->shownLines(title->contentsRect().width()).size(), 2);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  // The list is tall enough that no scroll bar shows and every row's bottom edge is inside the
  // viewport.
  for (TapCard* row : rows)
    EXPECT_LE(row->mapTo(scroll->viewport(), QPoint(0, row->height())).y(),
              scroll->viewport()->height());
  d->reject();
}

TEST_F(WarrantyTabTest, SavedStoriesSaveApplyAndSkipDamagedOnes) {
  w().replaced = " ECM ";
  w().codes = "P0192";
  w().oldPn = "keep-me";
  tab->refresh();
  click(get("savedStories"));
  QDialog* d = waitDialog("savedStories");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->findChild<QLabel*>("noStories"));
  click(d->findChild<TapCard*>("saveStory"));
  QDialog* naming = waitDialog("storyName");
  ASSERT_TRUE(naming);
  QLineEdit* name = naming->findChild<QLineEdit*>("name");
  // The suggested name comes from the trimmed part, "Replace ECM"; the name the user types is
  // trimmed on save.
  EXPECT_EQ(name->text(), "Replace ECM");
  name->setText("  ECM swap ");
  click(naming->findChild<QPushButton*>("save"));
  settle();
  ASSERT_EQ(AppData::i().shop.stories.size(), 1);
  EXPECT_EQ(AppData::i().shop.stories[0].name, "ECM swap");
  EXPECT_EQ(currentMessage(tab), "\"ECM swap\" saved for next time.");
  // Saving a story leaves the generation at 0, so the boxes are not rebuilt.
  EXPECT_EQ(tab->generation(), 0);

  // A damaged one is skipped with a message; a good one writes only its own keys.
  StoryTemplate damaged;
  damaged.name = "broken";
  // The concern holds an array instead of text, which marks the story as damaged.
  damaged.data = Json{{"concern", Json::array({1, 2})}};
  AppData::i().shop.stories << damaged;
  // Adds a key that is not a saved-story key, to show that applying ignores it.
  AppData::i().shop.stories[0].data["qText"] = "not a saved story key";
  w().replaced = "other";
  w().oldPn = "A";
  w().qText = "mine";
  tab->refresh();
  const Json mine = w().toJson();
  // Row 1, the damaged story, goes first and must leave the record untouched. Row 0 then writes
  // back replaced with its spaces, keeps qText, and leaves oldPn as "A" because the saved data did
  // not carry it.
  for (int row : {1, 0}) {
    click(get("savedStories"));
    d = waitDialog("savedStories");
    ASSERT_TRUE(d);
    click(d->findChildren<TapCard*>("savedStory")[row]);
    settle();
    if (row == 1) {
      EXPECT_EQ(w().toJson(), mine);
      EXPECT_EQ(currentMessage(tab), "That saved story can't be used: its data is damaged.");
    }
  }
  EXPECT_EQ(w().replaced, " ECM ");
  EXPECT_EQ(w().oldPn, "A");
  EXPECT_EQ(w().qText, "mine");
  EXPECT_EQ(fieldText("replaced"), " ECM ");

  // Deleting a row happens at once; the dialog stays open.
  click(get("savedStories"));
  d = waitDialog("savedStories");
  // Each delete button names its story.
  EXPECT_EQ(d->findChildren<QToolButton*>("deleteStory")[0]->accessibleName(),
            "Delete " + AppData::i().shop.stories[0].name);
  EXPECT_EQ(d->findChildren<QToolButton*>("deleteStory")[1]->accessibleName(),
            "Delete " + AppData::i().shop.stories[1].name);
  // Delete removes the story at once without closing the dialog.
  click(d->findChildren<QToolButton*>("deleteStory")[0]);
  settle();
  EXPECT_EQ(AppData::i().shop.stories.size(), 1);
  EXPECT_TRUE(d->isVisible());
  d->reject();
}

}  // namespace
