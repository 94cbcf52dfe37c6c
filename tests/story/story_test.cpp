/*
 * Tests the structured warranty path in namespace story. This covers the text helpers and the
 * rewording of failure text into fixed warranty phrases through warrantySentence,
 * warrantySentences, failTerms and termIn. It also covers the canned check sentences, op-code
 * parsing and formatting, and buildWarrantyStory. That function assembles concern, cause and
 * correction, plus optional test-drive and op-code paragraphs, from a WarrantyInput and a vehicle
 * string. The Row type with its PrintTo makes gtest show only a failing row's input. The fixture
 * resets caps and the ticked checks, so each structured test starts from mixed-case text with no
 * canned sentences.
 */
#include "app/story/story.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>

// Readable failure output for QString values.
static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace story;

namespace {

// Input and expected output for table-driven rows; gtest prints the input through the PrintTo
// below.
struct Row {
  const char* in;
  const char* out;
};

void PrintTo(const Row& r, std::ostream* os) { *os << '"' << r.in << '"'; }

// Builds QString from UTF-8 literals so non-ASCII text compares as characters.
QString s(const char* t) { return QString::fromUtf8(t); }

}  // namespace

// ---- text helpers ----

TEST(StoryText, CapAndSentence) {
  // _cap only uppercases the first character and leaves leading blanks alone. _sentence trims,
  // capitalises, and adds "." unless the text already ends with ".", "!" or "?". It returns an
  // empty string for blank input, not ".".
  EXPECT_EQ(_cap(""), "");
  EXPECT_EQ(_cap(" radio"), " radio");  // no trimming
  EXPECT_EQ(_cap("radio module"), "Radio module");
  EXPECT_EQ(_sentence("  "), "");
  EXPECT_EQ(_sentence(" replaced radio "), "Replaced radio.");
  EXPECT_EQ(_sentence("done!"), "Done!");
  EXPECT_EQ(_sentence("done?"), "Done?");
  EXPECT_EQ(_sentence("done."), "Done.");
}

TEST(StoryText, AndList) {
  // Two items are joined with " and "; longer lists use commas with " and " before the last item
  // and no comma before it.
  EXPECT_EQ(_andList({}), "");
  EXPECT_EQ(_andList({"P0300"}), "P0300");
  EXPECT_EQ(_andList({"P0300", "P0301"}), "P0300 and P0301");
  EXPECT_EQ(_andList({"P0300", "P0301", "P0302"}), "P0300, P0301 and P0302");
}

TEST(StoryText, FixCase) {
  // Only whole words are uppercased: "ecmx" stays, while "pcm-" is matched because the hyphen ends
  // the word. "can" is uppercased even when it is a verb.
  const Row rows[] = {
      {"ecm, then abs", "ECM, then ABS"},
      {"the module can fail", "the module CAN fail"},
      {"ip  cluster", "IP  cluster"},  // runs of blanks survive
      {"(bcm) hpcm2 k73 kombi", "(BCM) HPCM2 K73 KOMBI"},
      {"ecmx pcm-", "ecmx PCM-"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(_fixCase(s(r.in)), s(r.out)) << r.in;
}

TEST(StoryText, Tidy) {
  // Articles are removed only as whole words ("theater" stays). "which was found", "that went
  // out", ":" and ";" disappear, and text made only of filler words becomes empty.
  const Row rows[] = {
      {"the radio module", "radio module"},
      {"an ECM, which was  found: bad; ok", "ECM bad ok"},
      {"A unit that went out", "unit"},
      {"theater", "theater"},
      {"and then it", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(_tidy(s(r.in)), s(r.out)) << r.in;
}

TEST(StoryText, CodeList) {
  // Codes are split on commas and newlines, then trimmed. Empty pieces are dropped, and duplicates
  // are kept in order.
  EXPECT_EQ(codeList("P0300, P0301\nP0302"), (QStringList{"P0300", "P0301", "P0302"}));
  EXPECT_EQ(codeList(",\n , P0420,,P0420 \n"), (QStringList{"P0420", "P0420"}));
  EXPECT_EQ(codeList("  "), QStringList());
}

// ---- failure wording ----

TEST(WarrantySentence, Examples) {
  // The failure verb is replaced by its fixed phrase. A second part becomes a "causing ... to
  // fail" or "to blow" clause. The subject's leading word is carried to a bare victim, so "the
  // module" after "abs pump motor" becomes "ABS module". Text with no failure term, such as
  // "wiring harness chafed", is only capitalised and punctuated. With no subject at all,
  // "Component" stands in.
  const Row rows[] = {
      {"found the radio module shorted to ground", "Radio module had an internal short to ground."},
      {"adas unit 1 failed and shorted unit 2",
       "ADAS unit 1 had an internal short causing ADAS unit 2 to fail."},
      {"abs pump motor shorted causing the module to fail",
       "ABS pump motor had an internal short causing the ABS module to fail."},
      {"Blower motor seized and blew fuse 15",
       "Blower motor had an internal short causing fuse 15 to blow."},
      {"Battery cable shorted to ground causing the DC converter to fail",
       "Battery cable had an internal short to ground causing the DC converter to fail."},
      {"ECM shorted internally", "ECM had an internal short."},
      {"tcm cracked and leaking", "TCM cracked and was leaking."},
      {"the camera died", "Camera had an internal failure."},
      {"wiring harness chafed", "Wiring harness chafed."},
      {"Fuse 15 blew", "Fuse 15 blew."},
      // more of the rules
      {"", ""},
      {"   \n ", ""},
      {"Tech verified that  ", "That."},  // " that" needs whitespace after it
      {"tech confirmed that the pump seized", "Pump seized internally."},
      {"wiring harness chafed ..  ", "Wiring harness chafed."},
      {"ecm failed, which damaged the relay 3a",
       "ECM had an internal failure causing relay 3a to fail."},
      {"short killed the fuse box as well",
       "Component had an internal short causing the fuse box to blow."},
      {"radio caused the amp to blow out",
       "Radio had an internal failure causing the amp to blow."},
      {"the pump dead", "Pump had an internal failure."},
  };
  for (const auto& r : rows) EXPECT_EQ(warrantySentence(s(r.in)), s(r.out)) << r.in;
}

TEST(WarrantySentence, ConnectivesBelongToTheCausalMatch) {
  // The connectives in front of the verb are not part of the component.
  EXPECT_EQ(warrantySentence("relay stuck, and then caused the pump to quit"),
            "Relay was stuck causing the pump to fail.");
  EXPECT_EQ(warrantySentence("module, , killed the ecu"),
            "Module had an internal failure causing the ECU to fail.");
}

TEST(WarrantySentence, UnicodeSpacesActAsBlanks) {
  // The non-breaking and thin spaces act as plain blanks, so the phrase "shorted to ground" is
  // still found and output with ordinary spaces.
  EXPECT_EQ(warrantySentence(QString("the radio\u00A0module shorted to\u2009ground")),
            "Radio module had an internal short to ground.");
}

TEST(WarrantySentences, SplitsAndDropsEmpty) {
  // Text is split on periods, semicolons and newlines, and pieces with nothing left are dropped. A
  // lone "found" survives as "Found." rather than vanishing.
  EXPECT_EQ(warrantySentences("ECM shorted internally. Fuse 15 blew"),
            (QStringList{"ECM had an internal short.", "Fuse 15 blew."}));
  EXPECT_EQ(warrantySentences("..;\n\n;"), QStringList());
  EXPECT_EQ(warrantySentences("camera dead;found"),
            (QStringList{"Camera had an internal failure.", "Found."}));
}

// The technician's figures come through whole: a decimal point, a time, ".5" or a shop
// abbreviation ends no sentence, and a sentence that cannot be reworded cleanly stays as typed.
TEST(WarrantySentences, FiguresAndAbbreviationsStayWhole) {
  // Each failure text maps to the exact list of sentences warrantySentences must return.
  const struct {
    const char* failure;
    QStringList sentences;
  } rows[] = {
      {"Found ignition coil on cylinder 1 shorted internally, swapped coil to cylinder 3 and "
       "misfire followed the coil. Primary resistance 0.2 ohms, spec 0.6 to 0.9.",
       {"Ignition coil on cylinder 1 had an internal short, swapped coil to cylinder 3 and misfire "
        "followed the coil.",
        "Primary resistance 0.2 ohms, spec 0.6 to 0.9."}},
      {"Battery 12.6V at rest; 9.8 V cranking\nRail 310 kPa, spec 45 to 62 psi",
       {"Battery 12.6V at rest.", "9.8 V cranking.", "Rail 310 kPa, spec 45 to 62 psi."}},
      {"Rotor runout .5 mm. Stalled at 10.30 on the road test",
       {"Rotor runout .5 mm.", "Stalled at 10.30 on the road test."}},
      {"Draw approx. 0.45 amps vs. 0.05 spec. Idle min. 650 rpm, max. 900 rpm",
       {"Draw approx. 0.45 amps vs. 0.05 spec.", "Idle min. 650 rpm, max. 900 rpm."}},
      {"Terminal spread, e.g. pin 4. Coil no. 3 open circuit. Leak check: no. Pump seized",
       {"Terminal spread, e.g. pin 4.", "Coil no. 3 had an internal open circuit.",
        "Leak check: no.", "Pump seized internally."}},
      // rewording would drop or change a figure
      {"module died at 10:30", {"Module died at 10:30."}},
      {"ECM shorted causing fuse 15 to blow at 14.2 V",
       {"ECM shorted causing fuse 15 to blow at 14.2 V."}},
      // words of another statement are no subject or victim: the first statement is worded, the
      // rest kept as typed; a sentence with no clean first statement is kept whole
      {"radio shorted to ground and pin 5 corroded",
       {"Radio had an internal short to ground and pin 5 corroded."}},
      {"ECM shorted, replaced ECM", {"ECM had an internal short, replaced ECM."}},
      {"pump shorted the relay causing the fuse to blow",
       {"Pump shorted the relay causing the fuse to blow."}},
      {"Leak check: no", {"Leak check: no."}},
      // still reworded: the other statement is a failure too, or the victim is whole
      {"radio module not communicating, internal fault",
       {"Radio module stopped communicating and had an internal failure."}},
      {"ECM shorted internally causing fuse 15 to blow",
       {"ECM had an internal short causing fuse 15 to blow."}},
      // a word after the failure would be moved in front of its wording: kept as typed
      {"coolant leaking from water pump", {"Coolant leaking from water pump."}},
  };
  // Besides the sentence list, the loop builds a whole story from that failure alone. It requires
  // every figure _figures extracts from the input to appear among the story's figures.
  for (const auto& r : rows) {
    EXPECT_EQ(warrantySentences(s(r.failure)), r.sentences) << r.failure;
    // and the story built from them states each figure as typed, also in capitals
    WarrantyInput w;
    w.failure = s(r.failure);
    const QStringList told = _figures(buildWarrantyStory(w, ""));
    for (const QString& figure : _figures(w.failure))
      EXPECT_TRUE(told.contains(figure)) << r.failure << ": " << figure.toStdString();
  }
}

TEST(FailTerms, TableAndPriority) {
  // failTerms returns a reference. Comparing addresses proves that repeated calls hand back one
  // shared table, not a new one.
  const auto& terms = failTerms();
  // The table starts with the most specific short phrase and ends with the generic "had an
  // internal failure", so the general term is only reached when nothing narrower matched.
  ASSERT_EQ(terms.size(), 26);
  EXPECT_EQ(terms.first().phrase, "had an internal short to ground");
  EXPECT_EQ(terms[2].phrase, "had an internal short");
  EXPECT_EQ(terms.last().phrase, "had an internal failure");
  EXPECT_EQ(&failTerms(), &terms);  // built once, shared

  // Each row is a synonym that termIn must map to one fixed phrase, covering tense and spelling
  // variants such as "wont" and "won't".
  const Row rows[] = {
      {"internally shorted to gnd", "had an internal short to ground"},
      {"shorted to battery", "had an internal short to power"},
      {"short circuited", "had an internal short"},
      {"went open", "had an internal open circuit"},
      {"locks up", "seized internally"},
      {"came apart", "separated"},
      {"DELAMINATING", "delaminated"},
      {"crack", "cracked"},
      {"warping", "warped"},
      {"leaks internally", "was leaking internally"},
      {"leaked", "was leaking"},
      {"melted", "burnt internally"},
      {"spun a bearing", "had an internal bearing failure"},
      {"stripped", "had stripped threads"},
      {"burst", "ruptured"},
      {"excessive end play", "had excessive internal play"},
      {"bound up", "was binding internally"},
      {"slips", "was slipping internally"},
      {"broken", "was broken"},
      {"stuck open", "was stuck open"},
      {"stuck shut", "was stuck closed"},
      {"stuck", "was stuck"},
      {"wont communicate", "stopped communicating"},
      {"won't take the update", "would not accept programming"},
      {"out of range", "was out of specification"},
      {"faulty", "had an internal failure"},
  };
  for (const auto& r : rows) {
    const FailTerm* t = termIn(s(r.in));
    ASSERT_NE(t, nullptr) << r.in;
    EXPECT_EQ(t->phrase, s(r.out)) << r.in;
  }
  EXPECT_EQ(termIn("wiring harness chafed"), nullptr);
  // "shortage" gives no match, so terms only match at word boundaries.
  EXPECT_EQ(termIn("shortage"), nullptr);  // word-bounded
}

TEST(StoryPatterns, AllCompile) {
  const auto all = _patterns();
  // There must be at least 36 patterns, 26 of them matching the count of failure terms.
  EXPECT_GE(all.size(), 26 + 10);
  for (const auto& re : all)
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString() << ": "
                              << re.errorString().toStdString();
}

TEST(TestSentences, ThirteenInCauseOrder) {
  // The cause emits ticked checks in this table order. Indexes 7 and 10 are pinned to the
  // "network" and "nocomm" sentences below.
  const QStringList keys{"concern",   "scan",       "tsb",       "swupdate", "visual",
                         "connector", "power",      "network",   "wiring",   "inputs",
                         "nocomm",    "functional", "mechanical"};
  const auto& list = testSentences();
  ASSERT_EQ(list.size(), keys.size());
  for (qsizetype i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].key, keys[i]);
    EXPECT_TRUE(list[i].sentence.endsWith('.')) << list[i].key.toStdString();
  }
  EXPECT_EQ(list[7].sentence,
            "Tech checked CAN communication lines and terminating resistance. All within "
            "specification.");
  EXPECT_EQ(list[10].sentence, "Control unit would not communicate with the scan tool.");
}

// ---- op codes ----

TEST(OpCodes, Lines) {
  // The code is the leading token, or "A 12" when a pipe ends it. Trailing hours may carry "hr",
  // "hrs" or "Hours"; a unit word with no number gives no hours and is dropped from the
  // description. Pipe-separated description parts are joined with ", ", and a bare number such as
  // "2" counts as hours.
  struct OpRow {
    const char* line;
    const char* code;
    const char* desc;
    std::optional<double> hours;
  };
  const OpRow rows[] = {
      {"123456, Replace ADAS control unit, 1.2", "123456", "Replace ADAS control unit", 1.2},
      {"A1234 Replace module 1.5 hrs", "A1234", "Replace module", 1.5},
      {"A1234 | 0.8 hrs", "A1234", "", 0.8},
      {"A1234", "A1234", "", std::nullopt},
      {"A1234 2", "A1234", "", 2.0},
      {"A1234 hours", "A1234", "", std::nullopt},
      {"A1234  Replace\tmodule  HOUR", "A1234", "Replace module", std::nullopt},
      {"A 12 | Remove, refit | 3 Hours", "A 12", "Remove, refit", 3.0},
      {"A1234 | Replace | later", "A1234", "Replace, later", std::nullopt},
      {", A1234 Replace 0.5 hr |", "A1234", "Replace", 0.5},
  };
  for (const auto& r : rows) {
    const auto ops = opCodes(s(r.line));
    ASSERT_EQ(ops.size(), 1) << r.line;
    EXPECT_EQ(ops[0].code, s(r.code)) << r.line;
    EXPECT_EQ(ops[0].desc, s(r.desc)) << r.line;
    EXPECT_EQ(ops[0].hours, r.hours) << r.line;
  }
}

TEST(OpCodes, SeparatorOnlyAndBlankLinesGiveNoOperation) {
  // Blank lines and lines holding only "," or "|" yield no operation, and the total hours of such
  // text is 0.
  const auto ops = opCodes("\n  , | ,\nA1\n\t\n|||\nB2 1\n,");
  ASSERT_EQ(ops.size(), 2);
  EXPECT_EQ(ops[0].code, "A1");
  EXPECT_EQ(ops[1].code, "B2");
  EXPECT_TRUE(opCodes(" , ").isEmpty());
  EXPECT_EQ(opHours(" , \n|"), 0);
}

// line() puts the description in parentheses only when it is non-empty. Hours print with at least
// one and at most two decimals: 2 gives "2.0", 1.25 stays, and 0.333 gives "0.33".
TEST(OpCodes, LineAndHours) {
  const struct {
    OpCode op;
    const char* line;
  } rows[] = {
      {{"123456", "Replace ADAS control unit", 1.2},
       "Op code 123456 (Replace ADAS control unit) - 1.2 hrs flagged."},
      {{"A1", "", 2.0}, "Op code A1 - 2.0 hrs flagged."},
      {{"A1", "", 1.25}, "Op code A1 - 1.25 hrs flagged."},
      {{"A1", "", 0.333}, "Op code A1 - 0.33 hrs flagged."},
      {{"A1", "Fit", std::nullopt}, "Op code A1 (Fit)."},
      {{"A1", "", std::nullopt}, "Op code A1."},
  };
  for (const auto& r : rows) EXPECT_EQ(r.op.line(), s(r.line));
  // Lines without hours add nothing: 1.2 + 0.3 = 1.5.
  EXPECT_DOUBLE_EQ(opHours("A1 1.2\nB2\nC3 | x | 0.3 hrs"), 1.5);
}

// ---- the structured story ----

class WarrantyStory : public ::testing::Test {
 protected:
  // Each test gets a fresh WarrantyInput. SetUp turns caps off and clears checks, because the
  // defaults produce the capitalised story with canned check sentences shown below.
  WarrantyInput w;
  void SetUp() override {
    w.caps = false;
    w.checks.clear();
  }
  // Splits the built story at blank lines, so index 3 exists only when a test-drive or op-code
  // paragraph was added.
  QStringList paragraphs(const QString& vehicle = {}) {
    return buildWarrantyStory(w, vehicle).split("\n\n");
  }
};

TEST_F(WarrantyStory, DefaultsGiveUpperCasedPendingStory) {
  // A default input, not the fixture's, so caps and the default checks stay as constructed.
  const WarrantyInput defaults;
  EXPECT_EQ(buildWarrantyStory(defaults, ""),
            "CONCERN: CUSTOMER CONCERN NOT ENTERED.\n\n"
            "CAUSE: TECH VERIFIED CUSTOMER CONCERN. TECH PERFORMED A FULL VEHICLE SCAN. TECH "
            "CHECKED FOR APPLICABLE TSBS, CAMPAIGNS AND SOFTWARE UPDATES. TECH INSPECTED "
            "CONNECTORS AND TERMINALS FOR DAMAGE, CORROSION, WATER INTRUSION AND TERMINAL FIT. NO "
            "ISSUES FOUND. TECH CHECKED POWERS AND GROUNDS AT THE CONTROL UNIT CONNECTOR. ALL "
            "WITHIN SPECIFICATION.\n\n"
            "CORRECTION: PENDING.");
}

TEST_F(WarrantyStory, Concern) {
  // Trailing dots and blanks are trimmed before the vehicle is added. The vehicle is trimmed too,
  // and an empty vehicle gives no parentheses.
  w.concern = "check engine light on.. ";
  EXPECT_EQ(paragraphs("  2019 Ford F-150 ")[0],
            "Concern: Check engine light on (2019 Ford F-150).");
  EXPECT_EQ(paragraphs()[0], "Concern: Check engine light on.");
}

TEST_F(WarrantyStory, Codes) {
  w.codes = "P0300, P0301\nP0302";
  w.checks = {"concern", "scan"};
  // With "scan" ticked, the codes join the scan sentence as "and found ...". The noun agrees with
  // the count: "codes P0300, P0301 and P0302" but "code P0420".
  EXPECT_EQ(paragraphs()[1],
            "Cause: Tech verified customer concern. Tech performed a full vehicle scan and found "
            "codes P0300, P0301 and P0302.");
  w.codes = "P0420";
  EXPECT_EQ(paragraphs()[1],
            "Cause: Tech verified customer concern. Tech performed a full vehicle scan and found "
            "code P0420.");
  // Ticked in the order tsb then concern, the sentences still follow the table. Codes become their
  // own "Tech found code" sentence when scan is not ticked.
  w.checks = {"tsb", "concern"};  // table order, not tick order
  EXPECT_EQ(paragraphs()[1],
            "Cause: Tech verified customer concern. Tech checked for applicable TSBs, campaigns "
            "and software updates. Tech found code P0420.");
  w.checks.clear();
  w.codes = "P0300,P0301";
  EXPECT_EQ(paragraphs()[1], "Cause: Tech found codes P0300 and P0301.");
}

TEST_F(WarrantyStory, FailureAndCauseNote) {
  // Each failure sentence gets its own "Tech found" prefix and has its first letter lowered after
  // it, while abbreviations such as "ECM" keep their capitals. The cause note is trimmed and
  // appended as a capitalised sentence.
  w.failure = "ECM shorted internally. Fuse 15 blew";
  w.causeNote = " water found in connector ";
  EXPECT_EQ(paragraphs()[1],
            "Cause: Tech found ECM had an internal short. Tech found fuse 15 blew. Water found in "
            "connector.");
  w.failure = "found the radio module shorted to ground";
  w.causeNote.clear();
  EXPECT_EQ(paragraphs()[1], "Cause: Tech found radio module had an internal short to ground.");
  w.failure = "abs pump motor shorted causing the module to fail";
  EXPECT_EQ(paragraphs()[1],
            "Cause: Tech found ABS pump motor had an internal short causing the ABS module to "
            "fail.");
}

// Every figure of the failure text is in the story as typed, also in capitals.
TEST_F(WarrantyStory, FailureReadingsAppearAsTyped) {
  w.failure =
      "Found ignition coil on cylinder 1 shorted internally, swapped coil to cylinder 3 and "
      "misfire followed the coil. Primary resistance 0.2 ohms, spec 0.6 to 0.9.";
  // In capitals, the figures 0.2, 0.6 and 0.9 still come through unchanged inside the reworded
  // sentences.
  w.caps = true;
  EXPECT_EQ(paragraphs()[1],
            "CAUSE: TECH FOUND IGNITION COIL ON CYLINDER 1 HAD AN INTERNAL SHORT, SWAPPED COIL TO "
            "CYLINDER 3 AND MISFIRE FOLLOWED THE COIL. TECH FOUND PRIMARY RESISTANCE 0.2 OHMS, "
            "SPEC 0.6 TO 0.9.");
}

TEST_F(WarrantyStory, CorrectionSentences) {
  const auto correction = [&] { return paragraphs()[2]; };
  // The trailing period and blanks of "replaced" are trimmed before the text is framed as "Tech
  // replaced ECM.". Part numbers are trimmed too, and the old number is only mentioned when given.
  w.replaced = " ECM. ";
  EXPECT_EQ(correction(), "Correction: Tech replaced ECM. Cleared codes. Verified repair.");
  w.replaced.clear();
  w.newPn = "123";
  EXPECT_EQ(correction(), "Correction: New part number 123. Cleared codes. Verified repair.");
  w.oldPn = " A1";
  w.newPn = "B2 ";
  EXPECT_EQ(correction(),
            "Correction: Old part number A1, new part number B2. Cleared codes. Verified repair.");
  // Reassigning w drops the earlier fields, so caps must be turned off again here.
  w = WarrantyInput();
  w.caps = false;
  w.testDrive = false;
  w.programmed = true;
  EXPECT_EQ(correction(),
            "Correction: Tech programmed the new control unit. Cleared codes. Verified repair.");
  w.configured = true;
  w.swAfter = "B";
  w.calibrated = true;
  w.correctionNote = "verified repair, cleared codes";
  // A missing software level reads "not recorded". The correction note is kept even when it
  // already says "cleared codes", and the trailers are still appended after it.
  EXPECT_EQ(correction(),
            "Correction: Tech programmed and configured the new control unit. Software level not "
            "recorded before, B after. Tech performed ADAS calibration per service information. "
            "Verified repair, cleared codes. Cleared codes. Verified repair.");
  w.programmed = false;
  w.swAfter.clear();
  w.swBefore = "A";
  w.calibrated = false;
  w.correctionNote.clear();
  EXPECT_EQ(correction(),
            "Correction: Tech configured the new control unit. Software level A before, not "
            "recorded after. Cleared codes. Verified repair.");
}

TEST_F(WarrantyStory, TestDriveOnlyWithACorrection) {
  w.testDrive = true;
  // With nothing in the correction, the test-drive sentence is not added even though testDrive is
  // on.
  EXPECT_EQ(paragraphs().size(), 3);
  w.replaced = "radio";
  const auto p = paragraphs();
  ASSERT_EQ(p.size(), 4);
  EXPECT_EQ(p[3], "Tech test drove vehicle and found no further problem at this time.");
}

TEST_F(WarrantyStory, OpCodeParagraph) {
  w.testDrive = false;
  // Separator-only lines are skipped, and each remaining operation takes one line of the fourth
  // paragraph.
  w.ops = "123456, Replace ADAS control unit, 1.2\n , \nA1234";
  auto p = paragraphs();
  ASSERT_EQ(p.size(), 4);
  EXPECT_EQ(p[3], "Op code 123456 (Replace ADAS control unit) - 1.2 hrs flagged.\nOp code A1234.");
  w.showOps = false;
  EXPECT_EQ(paragraphs().size(), 3);
  // showOps only hides the paragraph; opHours still counts the operations.
  EXPECT_DOUBLE_EQ(opHours(w.ops), 1.2);
  w.showOps = true;
  w.ops = "|\n,";
  // Text that parses to no operation adds no paragraph even with showOps on.
  EXPECT_EQ(paragraphs().size(), 3);
}

TEST_F(WarrantyStory, CapsUpperCasesEverything) {
  w.caps = true;
  w.replaced = "radio";
  w.testDrive = false;
  // With nothing ticked and no failure, the cause is only "PENDING."; caps also uppercases the
  // vehicle.
  EXPECT_EQ(buildWarrantyStory(w, "2019 Ford"),
            "CONCERN: CUSTOMER CONCERN NOT ENTERED (2019 FORD).\n\nCAUSE: PENDING.\n\n"
            "CORRECTION: TECH REPLACED RADIO. CLEARED CODES. VERIFIED REPAIR.");
}
