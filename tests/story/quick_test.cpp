/*
 * Tests quickStory, which turns a technician's pasted note into three paragraphs (concern, cause,
 * correction) joined by blank lines, with the vehicle in parentheses and an optional all-capitals
 * mode. The same file covers the first-person to "Tech" rewording, the watch-word warnings, the
 * highlight spans of key failure phrases and their length order, and that the internal patterns
 * compile. It also checks that every public function copes with 20,000-character pastes. Small
 * helpers split the story into paragraphs and render spans with brackets, so each expectation
 * reads as one string.
 */
#include "app/story/quick.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>

// Readable failure output for QString values.
static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

#include "app/story/story.h"

namespace {

// Builds QString from UTF-8 literals so expected text with non-ASCII characters compares as the
// same characters.
QString s(const char* t) { return QString::fromUtf8(t); }

// Caps is off and the vehicle defaults to empty, so no parentheses appear in the concern. Callers
// assert exactly three parts, so a paragraph that itself held a blank line would fail as a size
// mismatch.
QStringList paragraphs(const char* text, const char* vehicle = "") {
  return quickStory(s(text), false, s(vehicle)).split("\n\n");
}

// Concatenates every span and brackets the highlighted ones. For example, highlight("uncracked;
// stuckness") renders as "un[cracked]; [stuck]ness", which shows matches are not bounded by word
// edges.
QString render(const QList<Span>& spans) {
  QString out;
  for (const auto& sp : spans) out += sp.highlighted ? "[" + sp.text + "]" : sp.text;
  return out;
}

}  // namespace

// ---- quick story ----

TEST(QuickStory, TabExample) {
  EXPECT_EQ(quickStory("Customer states the hybrid system goes into fail safe mode. I found a GPS "
                       "tracker wired into the harness at hybrid module 2. I removed it and "
                       "repaired the harness.",
                       false, "2021 Toyota RAV4"),
            "Concern: The hybrid system goes into fail safe mode (2021 Toyota RAV4).\n\n"
            "Cause: Tech verified customer concern. Tech found a GPS tracker wired into the "
            "harness at hybrid module 2.\n\n"
            "Correction: Tech removed it and repaired the harness. Cleared codes. Verified "
            "repair.");
}

TEST(QuickStory, Examples) {
  // One row is one input and its three expected paragraphs, compared paragraph by paragraph.
  struct Row {
    const char* text;
    const char* concern;
    const char* cause;
    const char* correction;
  };
  // Rows 1 and 7 show the trailer rule. "Replaced radio and verified." gets only "Cleared codes.",
  // while "Replaced the ECM; cleared all codes" still gets "Verified repair.". Text with no
  // concern marker and no repair gives "Customer concern not entered." and a correction of
  // "Pending.", while row 7 shows a concern of just ".". The semicolon splits sentences. The last
  // row drops "that", uppercases "abs", keeps the double blank and turns "!!" into ".".
  const Row rows[] = {
      {"C/S radio inop. Tech found radio shorted to ground. Replaced radio and verified.",
       "Concern: Radio inop.",
       "Cause: Tech verified customer concern. Tech found radio had an internal short to ground.",
       "Correction: Replaced radio and verified. Cleared codes."},
      {"Customer states no start. Customer says it clicks. complaint intermittent stall",
       "Concern: No start. It clicks.",
       "Cause: Tech verified customer concern. Tech found complaint intermittent stall.",
       "Correction: Pending."},
      {"ABS module has no power on pin 3", "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found ABS module has no power on pin 3.",
       "Correction: Pending."},
      // 13 words: not reworded, tech voice with "Tech found" in front
      {"the radio module in the dash shorted to ground after the car wash today",
       "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found the radio module in the dash shorted "
       "to ground after the car wash today.",
       "Correction: Pending."},
      // 12 words: reworded where no word moves
      {"the radio module in the dash shorted to ground after car wash",
       "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found the radio module in the dash shorted to "
       "ground after car wash.",
       "Correction: Pending."},
      {"the radio module in the dash shorted to ground", "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found radio module in the dash had an internal "
       "short to ground.",
       "Correction: Pending."},
      {"Replaced the ECM; cleared all codes", "Concern: .",
       "Cause: Tech verified customer concern. Pending.",
       "Correction: Replaced the ECM. Cleared all codes. Verified repair."},
      // a repair sentence with a finding word before "and" is a cause
      {"Tech found code P0300 and replaced coil", "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found code P0300 and replaced coil.",
       "Correction: Pending."},
      // a leading "found" is not doubled
      {"Found the ECM cracked and water in the connector from the cowl leak after rain today",
       "Concern: Customer concern not entered.",
       "Cause: Tech verified customer concern. Tech found the ECM cracked and water in the "
       "connector from the cowl leak after rain today.",
       "Correction: Pending."},
      {"Concern: that the  abs light is on!!", "Concern: The  ABS light is on.",
       "Cause: Tech verified customer concern. Pending.", "Correction: Pending."},
  };
  // ASSERT ends the whole test on the first row with a wrong paragraph count, but it stops p[1]
  // and p[2] from being read past the end.
  for (const auto& r : rows) {
    const auto p = paragraphs(r.text);
    ASSERT_EQ(p.size(), 3) << r.text;
    EXPECT_EQ(p[0], s(r.concern)) << r.text;
    EXPECT_EQ(p[1], s(r.cause)) << r.text;
    EXPECT_EQ(p[2], s(r.correction)) << r.text;
  }
}

// What was checked and found is the cause, in the tech's own verb; what the vehicle does after
// the repair is the correction; a bare "verified" only repeats the cause's opening.
TEST(QuickStory, ChecksGoToCauseResultsAfterTheRepairToCorrection) {
  // Only cause and correction are pinned here. Row 1 shows "verified" before any repair being
  // absorbed into the cause's opening. Row 5 shows "Verified it" after the repair suppressing the
  // added "Verified repair.", while "no more noise" in row 3 does not suppress it.
  const struct {
    const char* text;
    const char* cause;
    const char* correction;
  } rows[] = {
      {"customer states radio has no sound. verified. found code B1325 in radio. checked powers "
       "and grounds ok. radio module not communicating, internal fault. replaced radio module "
       "and programmed it. radio works now.",
       "Cause: Tech verified customer concern. Tech found code B1325 in radio. Tech checked "
       "powers and grounds ok. Tech found radio module stopped communicating and had an internal "
       "failure.",
       "Correction: Replaced radio module and programmed it. Radio works now. Cleared codes. "
       "Verified repair."},
      // a test led by its verb is not reworded into "Tested coil 1 had ..."
      {"tested coil 1, open circuit. replaced coil",
       "Cause: Tech verified customer concern. "
       "Tech tested coil 1, open circuit.",
       "Correction: Replaced coil. Cleared codes. Verified repair."},
      // before any repair, "verified" is part of the diagnosis
      {"verified noise on road test. replaced strut mount. no more noise",
       "Cause: Tech verified customer concern. Tech verified noise on road test.",
       "Correction: Replaced strut mount. No more noise. Cleared codes. Verified repair."},
      // an abbreviation ends no sentence; the figure stays whole
      {"found draw approx. 0.45 amps. replaced bcm",
       "Cause: Tech verified customer concern. Tech found draw approx. 0.45 amps.",
       "Correction: Replaced BCM. Cleared codes. Verified repair."},
      // after the repair, "verified" belongs to the correction
      {"verified. replaced fuse 15. verified it", "Cause: Tech verified customer concern. Pending.",
       "Correction: Replaced fuse 15. Verified it. Cleared codes."},
      // a finding after the repair is still a cause
      {"replaced pump. found hose leaking at clamp",
       "Cause: Tech verified customer concern. Tech found hose leaking at clamp.",
       "Correction: Replaced pump. Cleared codes. Verified repair."},
  };
  // The concern paragraph is not compared, so these rows need no concern marker to be meaningful.
  for (const auto& r : rows) {
    const auto p = paragraphs(r.text);
    ASSERT_EQ(p.size(), 3) << r.text;
    EXPECT_EQ(p[1], s(r.cause)) << r.text;
    EXPECT_EQ(p[2], s(r.correction)) << r.text;
  }
}

TEST(QuickStory, NoUsableSentence) {
  // Punctuation and blanks alone yield no sentence, so every section falls back to its empty or
  // "Pending." form.
  EXPECT_EQ(quickStory(" ... \n\n ;; ", false, ""),
            "Concern: .\n\nCause: Tech verified customer concern. Pending.\n\nCorrection: "
            "Pending.");
  // The vehicle " Ford " is trimmed, but the concern stays empty, which leaves two blanks after
  // "Concern:".
  EXPECT_EQ(quickStory("!!", false, " Ford ").split("\n\n")[0], "Concern:  (Ford).");
}

TEST(QuickStory, CapsAndNewlines) {
  // Caps uppercases labels, vehicle and trailers alike. The blank line in the input ends the
  // concern sentence, and "cust states" is taken as the concern marker.
  EXPECT_EQ(quickStory("cust states radio dead\n\nreplaced radio", true, "Ford"),
            "CONCERN: RADIO DEAD (FORD).\n\nCAUSE: TECH VERIFIED CUSTOMER CONCERN. PENDING.\n\n"
            "CORRECTION: REPLACED RADIO. CLEARED CODES. VERIFIED REPAIR.");
}

TEST(TechVoice, Examples) {
  const std::pair<const char*, const char*> rows[] = {
      {"I am sure it is the ECM , so we replaced it all on my own",
       "Tech is sure it is the ECM, so tech replaced it."},
      {"and then i reflashed the bcm", "Then tech reflashed the BCM."},
      {"I'm done .", "Tech is done."},
      {"we  removed our   seat", "Tech removed seat."},
      {"   ", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(story::_techVoice(s(in)), s(out)) << in;
}

// ---- watch words ----

TEST(WatchFor, TableOrderOneLinePerWarning) {
  // Results follow the warning table order, not text order: "worn" comes first in the text but
  // "rodent" is returned first. There is one entry per warning.
  const auto found = watchFor("Worn connector, rodent chew marks");
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].word, "rodent");
  EXPECT_EQ(found[0].warning, "Rodent damage is normally excluded.");
  EXPECT_EQ(found[1].word, "worn");
  EXPECT_EQ(found[1].warning,
            "Normal wear is usually not covered. Describe the failure you actually found.");

  // Matching ignores case, and the reported word is lower case: "WATER" is reported as "water".
  const auto corrosion = watchFor("WATER and CORROSION");
  ASSERT_EQ(corrosion.size(), 2);
  EXPECT_EQ(corrosion[0].word, "water");
  EXPECT_EQ(corrosion[1].warning,
            "Outside corrosion is often not covered. Only if you found the corrosion inside a "
            "sealed unit, say \"internal corrosion\".");
  // In "tear from wear" the first warning reported is for "wear".
  EXPECT_EQ(watchFor("tear from wear")[0].word, "wear");
  // Text made only of accepted warranty wording raises no warnings.
  EXPECT_TRUE(watchFor("ECM had an internal short.").isEmpty());
}

// ---- highlight ----

TEST(Highlight, Runs) {
  // Spans alternate between plain and highlighted runs and together cover the text exactly. For
  // example, "causing" and "to blow" are separate phrases with plain text between them.
  const auto spans = highlight("ECM had an internal short to ground causing the fuse to blow.");
  const QList<Span> expected{{"ECM had an ", false},
                             {"internal short to ground", true},
                             {" ", false},
                             {"causing", true},
                             {" the fuse ", false},
                             {"to blow", true},
                             {".", false}};
  EXPECT_EQ(spans, expected);
  // Empty input gives no spans at all, not one empty span.
  EXPECT_TRUE(highlight("").isEmpty());
  EXPECT_EQ(render(highlight("CRACKED")), "[CRACKED]");
  EXPECT_EQ(render(highlight("uncracked; stuckness")), "un[cracked]; [stuck]ness");
  // A non-breaking space inside a phrase still matches and is kept as typed in the span.
  EXPECT_EQ(render(highlight(QString("internal\u00A0short"))), QString("[internal\u00A0short]"));
}

TEST(KeyPhrases, DerivedOrderMatchesTheList) {
  // The expected list never grows in length from one entry to the next (28 characters down to 5).
  // This puts each longer phrase, such as "stuck closed", ahead of a shorter one it contains, such
  // as "stuck". Equal-length entries keep exactly the order written here.
  const QStringList listed{"would not accept programming",
                           "had excessive internal play",
                           "internal short to ground",
                           "internal bearing failure",
                           "internal short to power",
                           "internal open circuit",
                           "stopped communicating",
                           "had stripped threads",
                           "out of specification",
                           "slipping internally",
                           "leaking internally",
                           "binding internally",
                           "internal corrosion",
                           "seized internally",
                           "burnt internally",
                           "internal failure",
                           "fault confirmed",
                           "internal short",
                           "stuck closed",
                           "delaminated",
                           "stuck open",
                           "separated",
                           "ruptured",
                           "cracked",
                           "leaking",
                           "causing",
                           "to fail",
                           "to blow",
                           "warped",
                           "broken",
                           "stuck"};
  EXPECT_EQ(keyPhrases(), listed);
}

TEST(QuickPatterns, AllCompile) {
  // On failure, the message prints the pattern and Qt's error text so a broken expression can be
  // found directly.
  for (const auto& re : story::_quickPatterns())
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString() << ": "
                              << re.errorString().toStdString();
}

// ---- long pastes: every public function over 20,000 characters of hostile text ----

TEST(LongPaste, EveryFunctionHandlesIt) {
  // Each unit stresses a different path: connectives, repeated blanks, punctuation runs, failure
  // verbs, first-person words, separators, newlines and a non-breaking space.
  const QStringList units{"and ",
                          ", ",
                          "then ",
                          "  ",
                          "!!!",
                          "shorted ",
                          "causing ",
                          "1234",
                          "..",
                          "to ground ",
                          "I am ",
                          "my ",
                          "found ",
                          "ecm, ",
                          "| ",
                          "\n",
                          "customer states ",
                          "replaced ",
                          "stuck ",
                          "\u00A0"};
  QStringList pastes;
  // The unit is repeated one time more than fits, then cut to 20,000 characters. For "and " that
  // is 5001 copies (20,004 characters) trimmed to 20,000.
  for (const auto& u : units) pastes << u.repeated(20000 / u.size() + 1).left(20000);
  QString mixed;
  while (mixed.size() < 20000) mixed += units.join("") + "x";
  // The mixed paste is every unit joined plus "x", repeated until it reaches at least 20,000
  // characters and then cut.
  pastes << mixed.left(20000);

  for (const auto& text : pastes) {
    ASSERT_EQ(text.size(), 20000);
    WarrantyInput w;
    // Every text field gets the paste, so each field's path runs. caps keeps its default, which is
    // why the story is expected to start with "CONCERN: " in capitals.
    w.concern = w.codes = w.failure = w.causeNote = w.replaced = w.oldPn = w.newPn = text;
    w.swBefore = w.swAfter = w.correctionNote = w.ops = text;
    EXPECT_TRUE(buildWarrantyStory(w, text).startsWith("CONCERN: "));
    // These calls have no expectation; the test only needs them to return.
    warrantySentences(text);
    warrantySentence(text);
    termIn(text);
    codeList(text);
    for (const auto& op : opCodes(text)) EXPECT_FALSE(op.code.isEmpty());
    opHours(text);
    EXPECT_TRUE(quickStory(text, false, text).startsWith("Concern: "));
    story::_techVoice(text);
    watchFor(text);
    QString joined;
    // Beyond returning, the spans must be non-empty and rebuild the paste exactly, so no character
    // may be lost or duplicated at 20,000 characters.
    for (const auto& sp : highlight(text)) {
      EXPECT_FALSE(sp.text.isEmpty());
      joined += sp.text;
    }
    EXPECT_EQ(joined, text);
  }
}

// Each sentence goes to the section for what it does: tests and swap tests with what they
// showed to the cause, work and readings after the repair to the correction, a repair that
// names the concern to the correction, a ruled-out failure to the cause as typed.
TEST(QuickStory, EachSentenceInTheSectionOfWhatItDoes) {
  // The enum values double as paragraph indexes, 0 to 2, so a section can be compared directly
  // with the loop index.
  enum Section { kConcern, kCause, kFix };
  const struct {
    const char* text;
    // Only the listed phrases are checked; sections a row does not mention are left unchecked.
    QList<std::pair<const char*, Section>> sentences;  // expected words in each section
  } rows[] = {
      {"Customer states misfire. Swapped coil 2 with coil 3 and misfire moved to cyl 3. Replaced "
       "coil 3.",
       {{"Misfire", kConcern},
        {"Tech swapped coil 2 with coil 3 and misfire moved to cyl 3.", kCause},
        {"Replaced coil 3.", kFix}}},
      {"Customer states misfire. Swapped coil 2 with coil 3 and found misfire moved to cyl 3.",
       {{"Tech swapped coil 2 with coil 3 and found misfire moved to cyl 3.", kCause}}},
      {"Customer states window goes down by itself. Replaced window motor. Performed window "
       "initialization.",
       {{"Replaced window motor.", kFix}, {"Performed window initialization.", kFix}}},
      {"Customer states overheating. Found water pump leaking. Replaced water pump. Refilled and "
       "bled cooling system. Vent temp now 42 deg F.",
       {{"Tech found water pump was leaking.", kCause},
        {"Refilled and bled cooling system.", kFix},
        {"Vent temp now 42 deg F.", kFix}}},
      {"Customer states battery dead overnight. Found BCM not going to sleep. Replaced BCM. Draw "
       "now 30 mA.",
       {{"Replaced BCM.", kFix}, {"Draw now 30 mA.", kFix}}},
      {"Customer states pulls right. Replaced tie rod. Performed alignment, toe now 0.10 deg.",
       {{"Performed alignment, toe now 0.10 deg.", kFix}}},
      {"Customer states harsh shifts. Reflashed TCM to fix the concern.",
       {{"Harsh shifts", kConcern}, {"Reflashed TCM to fix the concern.", kFix}}},
      {"Customer states coolant loss. No leaks found at the water pump. Checked pump seal, not "
       "leaking, dry. Replaced radiator cap.",
       {{"no leaks found at the water pump.", kCause},
        {"Tech checked pump seal, not leaking, dry.", kCause},
        {"Replaced radiator cap.", kFix}}},
      // still there after the repair: a finding, not a correction
      {"Customer states misfire. Replaced plugs. Misfire still there after 10 miles.",
       {{"misfire still there after 10 miles.", kCause}}},
  };
  for (const auto& r : rows) {
    const auto p = paragraphs(r.text);
    ASSERT_EQ(p.size(), 3) << r.text;
    for (const auto& [words, section] : r.sentences) {
      // Each phrase must appear in its own paragraph and in neither of the other two, so a
      // sentence copied into two sections fails.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p[i].contains(s(words)), i == section)
            << r.text << "\n  " << words << "\n  " << p[i].toStdString();
    }
  }
}
