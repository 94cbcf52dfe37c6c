/*
 * Grades warranty stories through the story engine and checks each step against worked examples.
 * storyCheck is pinned by its eleven default items, then by parameterized cases that each change a
 * few fields of a default WarrantyInput and say which titled items must pass, fail or be left out.
 * partAdvice is tested for its pattern rules, their "unless" words, the fields it reads and the
 * flags or fix text that make a rule stop listing. applyAdvice and applyAllAdvice are tested for
 * the part name, flags and fix text they write, oemClaimTips for finding the maker group, and the
 * rule tables for size, ids and valid patterns. A last test runs every function on one long
 * worst-case paste.
 */
#include "app/story/intel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "tests/story/long_paste.h"

namespace {

// Reduces advice to its ids, so tests check with contains and neither order nor the other advice
// fields matter.
QStringList idsOf(const QList<PartAdvice>& list) {
  QStringList ids;
  for (const PartAdvice& a : list) ids << a.id;
  return ids;
}

// Takes the advice from the rule table rather than from partAdvice output, so applyAdvice can be
// tested with advice the input would not list. An unknown id records a test failure and returns a
// default-constructed static, so the caller keeps running instead of crashing.
const PartAdvice& adviceById(const QString& id) {
  for (const AdviceRule& r : adviceRules())
    if (r.advice.id == id) return r.advice;
  ADD_FAILURE() << "no advice " << id.toStdString();
  static const PartAdvice none;
  return none;
}

// ---- storyCheck ----

TEST(StoryCheck, NewInputGivesElevenItemsInOrder) {
  // A default input is the baseline for every case below. On it only Concern verified, Diagnosis
  // shown, Repair verified and Nothing that needs explaining pass, so a case that expects one of
  // these to fail must change a field to cause it, as NoTestDriveFails does with testDrive.
  const QList<CheckItem> items = storyCheck(WarrantyInput());
  QStringList titles;
  QList<bool> ok;
  for (const CheckItem& i : items) {
    titles << i.title;
    ok << i.ok;
    // Every item must carry a hint, whether it passes or not.
    EXPECT_FALSE(i.hint.isEmpty());
  }
  EXPECT_EQ(titles,
            QStringList({"Customer concern in their words", "Concern verified",
                         "Engine and control unit codes recorded", "Readings and measurements",
                         "Diagnosis shown (3+ tests)", "Failure stated in warranty terms",
                         "Part replaced named", "Old and new part numbers", "Repair verified",
                         "Op codes and flag time", "Nothing that needs explaining"}));
  EXPECT_EQ(ok,
            QList<bool>({false, true, false, false, true, false, false, false, true, false, true}));
  // Only the codes item has its hint compared word for word; the others only need to be non-empty.
  EXPECT_EQ(items[2].hint,
            "Warranty rejects stories without codes. List every code from the engine computer "
            "(ECM / PCM) and from the module you repaired, like \"ECM P0304-00 Cylinder 4 misfire "
            "(current)\". If a module had none, write \"ECM: no codes\".");
}

// Expected state of a titled item: passes, fails, or is left out.
enum class Is { pass, fail, absent };

// One parameterized case: a name that also becomes the gtest case name, an edit applied to a
// default input, and the expected state of each title the case cares about. Titles missing from
// the map are not checked.
struct CheckCase {
  const char* name;
  std::function<void(WarrantyInput&)> set;
  std::map<QString, Is> expect;
};

// Lets gtest print a failing case by its name instead of trying to print the std::function.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class StoryCheckCases : public ::testing::TestWithParam<CheckCase> {};

// Items are found by title, so the order of items does not matter here. Absent means storyCheck
// left the item out, which is how the conditional items (code status, programming and proof) show
// that they do not apply.
TEST_P(StoryCheckCases, GradesAsExpected) {
  WarrantyInput w;
  GetParam().set(w);
  const QList<CheckItem> items = storyCheck(w);
  for (const auto& [title, is] : GetParam().expect) {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const CheckItem& i) { return i.title == title; });
    if (is == Is::absent) {
      EXPECT_EQ(it, items.end()) << title.toStdString();
    } else {
      // ASSERT stops the case before a missing item's end iterator is dereferenced.
      ASSERT_NE(it, items.end()) << title.toStdString();
      EXPECT_EQ(it->ok, is == Is::pass) << title.toStdString();
    }
  }
}

// Titles are matched exactly, so these must stay in step with the strings storyCheck emits.
// kStatus, kProgrammed and kProof appear only when the input calls for them.
const QString kConcern = "Customer concern in their words";
const QString kCodes = "Engine and control unit codes recorded";
const QString kStatus = "Code status noted";
const QString kReadings = "Readings and measurements";
const QString kTests = "Diagnosis shown (3+ tests)";
const QString kWorded = "Failure stated in warranty terms";
const QString kProgrammed = "Programming recorded";
const QString kProof = "Programming proof";
const QString kVerified = "Repair verified";
const QString kWarnings = "Nothing that needs explaining";

// The first pair pins the concern threshold: "  1234567  " fails and "12345678" passes, so the
// length is counted after trimming and eight characters is the least that passes.
const CheckCase kCheckCases[] = {
    {"ConcernSevenCharsFails",
     [](WarrantyInput& w) { w.concern = "  1234567  "; },
     {{kConcern, Is::fail}}},
    {"ConcernEightCharsPasses",
     [](WarrantyInput& w) { w.concern = "12345678"; },
     {{kConcern, Is::pass}}},
    {"TwoTestsBesidesConcernFail",
     [](WarrantyInput& w) {
       // "concern" does not count as a test: three entries including it fail and four pass, so
       // three tests besides the concern check are needed.
       w.checks = {"concern", "scan", "tsb"};
     },
     {{kTests, Is::fail}}},
    {"ThreeTestsPass",
     [](WarrantyInput& w) {
       w.checks = {"concern", "scan", "tsb", "power"};
     },
     {{kTests, Is::pass}}},
    {"CodeWithoutStatus",
     [](WarrantyInput& w) { w.codes = "P0304"; },
     {{kCodes, Is::pass}, {kStatus, Is::fail}}},
    {"CodeWithStatus",
     [](WarrantyInput& w) { w.codes = "P0304 current"; },
     {{kCodes, Is::pass}, {kStatus, Is::pass}}},
    {"OneOfTwoCodesWithoutStatus",
     [](WarrantyInput& w) { w.codes = "P0304-00 current\nU0100 "; },
     {{kCodes, Is::pass}, {kStatus, Is::fail}}},
    {"NoCodesWritten",
     [](WarrantyInput& w) { w.codes = "ECM: no codes"; },
     {{kCodes, Is::pass}, {kStatus, Is::pass}}},
    {"CodeOnlyInTechStory",
     [](WarrantyInput& w) { w.qText = "scan showed b1234 in the bcm"; },
     {{kCodes, Is::pass}, {kStatus, Is::pass}}},
    {"NoCodesNoStatusItem",
     [](WarrantyInput& w) { w.codes = "none"; },
     {{kCodes, Is::fail}, {kStatus, Is::absent}}},
    {"ModuleNeedsProgramming",
     [](WarrantyInput& w) { w.replaced = "radio module"; },
     {{kProgrammed, Is::fail}, {kProof, Is::absent}}},
    {"ProgrammedWithoutProof",
     [](WarrantyInput& w) {
       // Naming a module as replaced adds Programming recorded, which fails. Setting programmed
       // makes it pass and adds Programming proof, which fails until some proof is written.
       w.replaced = "radio module";
       w.programmed = true;
     },
     {{kProgrammed, Is::pass}, {kProof, Is::fail}}},
    {"ProofBySoftwareAfter",
     [](WarrantyInput& w) {
       w.replaced = "radio module";
       w.programmed = true;
       // Proof can come from swAfter, a software level or a calibration id in the correction note,
       // or a claim code in the tech story; each of the next cases uses one of these alone.
       w.swAfter = "24AB";
     },
     {{kProof, Is::pass}}},
    {"ProofBySoftwareLevelInNote",
     [](WarrantyInput& w) {
       w.replaced = "radio module";
       w.programmed = true;
       w.correctionNote = "Software level 12.3 after";
     },
     {{kProof, Is::pass}}},
    {"ProofByCalibrationId",
     [](WarrantyInput& w) {
       // With nothing replaced, Programming recorded is absent, yet programmed alone still brings
       // in the proof item.
       w.programmed = true;
       w.correctionNote = "cal id 55AA";
     },
     {{kProof, Is::pass}, {kProgrammed, Is::absent}}},
    {"ProofByClaimCodeInTechStory",
     [](WarrantyInput& w) {
       w.programmed = true;
       w.qText = "SPS claim code 8812";
     },
     {{kProof, Is::pass}}},
    {"ConfiguredCountsAsProgramming",
     [](WarrantyInput& w) {
       // A configured module passes Programming recorded without bringing in a proof item.
       w.failure = "BCM stopped communicating";
       w.configured = true;
     },
     {{kProgrammed, Is::pass}, {kProof, Is::absent}}},
    {"NoTestDriveFails", [](WarrantyInput& w) { w.testDrive = false; }, {{kVerified, Is::fail}}},
    {"NoteVerifiesRepair",
     [](WarrantyInput& w) {
       // A note that says the repair was verified stands in for the missing test drive.
       w.testDrive = false;
       w.correctionNote = "Verified the repair";
     },
     {{kVerified, Is::pass}}},
    {"VoltsReading",
     [](WarrantyInput& w) { w.causeNote = "battery read 11.2 v at rest"; },
     {{kReadings, Is::pass}}},
    {"DegreesReading",
     [](WarrantyInput& w) { w.qText = QString::fromUtf8("coolant at 195 ° F"); },
     {{kReadings, Is::pass}}},
    // the story states these readings whole, decimals and all
    {"DecimalReadingsStatedWhole",
     [](WarrantyInput& w) {
       // Readings with a leading zero or only a leading point, such as 0.2 ohms and .5 mm, must
       // count as readings.
       w.failure = "Primary resistance 0.2 ohms, spec 0.6 to 0.9. Rotor runout .5 mm";
     },
     {{kReadings, Is::pass}}},
    {"ReadingInTheTechStoryOnly",
     [](WarrantyInput& w) { w.qText = "battery approx. 12.6V at rest"; },
     {{kReadings, Is::pass}}},
    {"RangeWithoutUnitIsNoReading",
     [](WarrantyInput& w) { w.failure = "spec 0.6 to 0.9"; },
     {{kReadings, Is::fail}}},
    {"UnitRunningIntoWordIsNoReading",
     [](WarrantyInput& w) { w.failure = "found 5 vents"; },
     {{kReadings, Is::fail}}},
    {"ReadingAfterUnicodeSpace",
     [](WarrantyInput& w) { w.failure = QString::fromUtf8("low at 9\u00a0volts"); },
     {{kReadings, Is::pass}}},
    {"FailureInWarrantyTerms",
     [](WarrantyInput& w) { w.failure = "radio shorted to ground"; },
     {{kWorded, Is::pass}}},
    {"RunOnFailureWordedInItsFirstStatement",
     [](WarrantyInput& w) {
       // Only the first statement has to carry the warranty term; the clauses after it do not stop
       // the item passing.
       w.failure =
           "Found ignition coil on cylinder 1 shorted internally, swapped coil to cylinder "
           "3 and misfire followed the coil";
     },
     {{kWorded, Is::pass}}},
    {"FailureWithoutTerm",
     [](WarrantyInput& w) { w.failure = "radio replaced"; },
     {{kWorded, Is::fail}}},
    {"WatchWordWarns",
     [](WarrantyInput& w) { w.causeNote = "water in the connector"; },
     {{kWarnings, Is::fail}}},
    {"PartsAndOps",
     [](WarrantyInput& w) {
       // Filling the part, both part numbers and an op code with a time passes the three items,
       // whose titles are written out here instead of named constants.
       w.replaced = "Radio";
       w.oldPn = "A1";
       w.newPn = "B2";
       w.ops = "R1234 1.2";
     },
     {{"Part replaced named", Is::pass},
      {"Old and new part numbers", Is::pass},
      {"Op codes and flag time", Is::pass}}},
    {"OnePartNumberFails",
     [](WarrantyInput& w) { w.newPn = "B2"; },
     {{"Old and new part numbers", Is::fail}}},
};

// Each case's name becomes its test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Examples, StoryCheckCases, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- partAdvice ----

struct AdviceCase {
  // Only the failure field is set. Every id in listed must come back from partAdvice and every id
  // in notListed must not; other ids are ignored, so an empty list checks nothing.
  const char* name;
  QString failure;
  QStringList listed;
  QStringList notListed;
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

class PartAdviceCases : public ::testing::TestWithParam<AdviceCase> {};

// Membership is checked one id at a time, so the message names the id that broke.
TEST_P(PartAdviceCases, ListsAsExpected) {
  WarrantyInput w;
  w.failure = GetParam().failure;
  const QStringList ids = idsOf(partAdvice(w));
  for (const QString& id : GetParam().listed) EXPECT_TRUE(ids.contains(id)) << id.toStdString();
  for (const QString& id : GetParam().notListed) EXPECT_FALSE(ids.contains(id)) << id.toStdString();
}

// The battery and hv samples exclude each other: "12v battery" lists only battery and "hybrid
// battery pack" lists only hv. "fuel pump module" shows that an unless word cancels a rule that
// would otherwise fire.
const AdviceCase kAdviceCases[] = {
    {"TcmShorted", "TCM shorted internally", {"tcm_vb"}, {}},
    {"FuelPump", "fuel pump failed", {"fuelpump"}, {}},
    {"FuelPumpModuleCancels", "fuel pump module failed", {}, {"fuelpump"}},
    {"TwelveVoltBattery", "12v battery dead", {"battery"}, {"hv"}},
    {"HybridPackIsHighVoltage", "hybrid battery pack failed", {"hv"}, {"battery"}},
    {"NothingForPlainText", "customer states noise", {}, {"tcm_vb", "ecm", "leak"}},
    // "x ... y" rules hold within one line, and a later line gets its own chance.
    {"LeakAndGasketOnOtherLines", "gasket ok\nno leak found", {}, {"leak"}},
    {"LeakAndGasketOnLaterLine", "seal\nseal was leaking", {"leak"}, {}},
    {"InformationalAdviceIsListed", "wheel speed sensor open", {"wss"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Examples, PartAdviceCases, ::testing::ValuesIn(kAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replaced, concern, codes and tech story are each enough to list turbo, while the same word in
// the correction note alone lists nothing, so the note is not read as part of the story.
TEST(PartAdvice, StoryIsReadFromEveryStoryField) {
  for (auto set : std::initializer_list<std::function<void(WarrantyInput&)>>{
           [](WarrantyInput& w) { w.replaced = "turbo"; },
           [](WarrantyInput& w) { w.concern = "turbo whine"; },
           [](WarrantyInput& w) { w.codes = "P0299 turbo underboost"; },
           [](WarrantyInput& w) { w.qText = "turbo actuator"; }}) {
    WarrantyInput w;
    set(w);
    EXPECT_TRUE(idsOf(partAdvice(w)).contains("turbo"));
  }
  WarrantyInput w;
  w.correctionNote = "turbo";
  EXPECT_FALSE(idsOf(partAdvice(w)).contains("turbo"));
}

// A rule stops listing only when its fix and flags are all in place. For abs, the fix's words in
// the note plus programmed are not enough until configured is also set. For camera, calibrated
// alone is enough.
TEST(PartAdvice, FollowedWhenFixLeadPartAndFlagsAreThere) {
  WarrantyInput w;
  w.failure = "abs module no comm";
  w.correctionNote = "Bled the brake system after install";  // the fix's first four words
  w.programmed = true;
  EXPECT_TRUE(idsOf(partAdvice(w)).contains("abs"));  // configuration still missing
  w.configured = true;
  EXPECT_FALSE(idsOf(partAdvice(w)).contains("abs"));

  // Resets all fields so the camera check starts from a default input.
  w = WarrantyInput();
  w.failure = "front camera replaced";
  EXPECT_TRUE(idsOf(partAdvice(w)).contains("camera"));
  w.calibrated = true;
  EXPECT_FALSE(idsOf(partAdvice(w)).contains("camera"));
}

// ---- applyAdvice / applyAllAdvice ----

TEST(ApplyAdvice, TcmAdviceSetsPartFlagAndFixThenStopsListing) {
  // The advice is first confirmed as listed, so the later absence shows that applying it, not the
  // input, ended the listing.
  WarrantyInput w;
  w.failure = "TCM shorted internally";
  w.correctionNote = "Replaced TCM.";
  const QList<PartAdvice> listed = partAdvice(w);
  ASSERT_TRUE(idsOf(listed).contains("tcm_vb"));
  // Writes the part name, sets programmed and appends the fix after the note's own full stop with
  // one space between them.
  applyAdvice(w, adviceById("tcm_vb"));
  EXPECT_EQ(w.replaced, "valve body assembly with integrated TCM");
  EXPECT_TRUE(w.programmed);
  EXPECT_EQ(w.correctionNote,
            "Replaced TCM. Programmed the new assembly and performed the transmission adaptive "
            "relearn per service information");
  EXPECT_FALSE(idsOf(partAdvice(w)).contains("tcm_vb"));
}

// The existing full stop is kept and not doubled, and applying the same advice twice leaves the
// note unchanged, so the fix is not appended again when it is already there.
TEST(ApplyAdvice, FixIsAddedOnceAfterOneFullStop) {
  WarrantyInput w;
  w.correctionNote = "Replaced module.";
  applyAdvice(w, adviceById("tpms"));
  EXPECT_EQ(w.correctionNote, "Replaced module. Performed the TPMS sensor relearn");
  applyAdvice(w, adviceById("tpms"));
  EXPECT_EQ(w.correctionNote, "Replaced module. Performed the TPMS sensor relearn");

  // A note of only spaces counts as empty: the result is the fix alone, with no leading space or
  // full stop.
  WarrantyInput empty;
  empty.correctionNote = "  ";
  applyAdvice(empty, adviceById("tpms"));
  EXPECT_EQ(empty.correctionNote, "Performed the TPMS sensor relearn");
}

// Passing false leaves replaced as it was, and flags are only ever set: programmed is turned on
// while calibrated, already set, stays set.
TEST(ApplyAdvice, WithoutPartKeepsReplacedAndNeverClearsFlags) {
  WarrantyInput w;
  w.replaced = "TCM";
  w.calibrated = true;
  applyAdvice(w, adviceById("tcm_vb"), false);
  EXPECT_EQ(w.replaced, "TCM");
  EXPECT_TRUE(w.programmed);
  EXPECT_TRUE(w.calibrated);
}

// Three advices are applied in order. Replaced keeps the tcm_vb part name, and the test expects
// the note to hold only the tcm_vb and tpms fixes, joined by a full stop and a space.
TEST(ApplyAllAdvice, OnlyTheFirstPartNameIsTaken) {
  WarrantyInput w;
  applyAllAdvice(w, {adviceById("tcm_vb"), adviceById("fuelpump"), adviceById("tpms")});
  EXPECT_EQ(w.replaced, "valve body assembly with integrated TCM");
  EXPECT_TRUE(w.programmed);
  EXPECT_EQ(w.correctionNote,
            "Programmed the new assembly and performed the transmission adaptive relearn per "
            "service information. Performed the TPMS sensor relearn");
}

// The part name itself cancels the two rules that carry one.
TEST(ApplyAllAdvice, AppliedPartNameCancelsItsRule) {
  // "fuel pump failed" lists fuelpump. After applying, replaced reads "fuel pump module assembly",
  // which contains "assembly", the cancel word in kRuleSamples, so the list comes back empty.
  WarrantyInput w;
  w.failure = "fuel pump failed";
  applyAllAdvice(w, partAdvice(w));
  EXPECT_EQ(w.replaced, "fuel pump module assembly");
  EXPECT_TRUE(partAdvice(w).isEmpty());
}

// ---- oemClaimTips ----

TEST(OemClaimTips, MakerGroupFromVehicleOrMake) {
  // Each row gives vehicle text and qMake in any case. An abbreviation in the vehicle text is
  // enough, a model name alone is not, and some makers get no group even when qMake names them. A
  // misspelled word gives no match.
  const struct {
    QString vehicle, make, label;
  } rows[] = {
      {"2019 chevy silverado", "", "GM"},
      {"ram 1500", "", "Stellantis (Chrysler, Dodge, Jeep, Ram)"},
      {"2020 Accord", "", ""},
      {"2020 Accord", "Honda", ""},
      {"", "NISSAN", "Nissan"},
      {"2018 Kia Soul", "", "Hyundai / Kia"},
      {"2017 F-150", "Ford", "Ford / Lincoln"},
      {"2021 rav4", "toyota", "Toyota / Lexus"},
      {"paragm", "", ""},
  };
  // An empty label means the row expects no tips; otherwise the returned group label must match
  // exactly.
  for (const auto& row : rows) {
    WarrantyInput w;
    w.qMake = row.make;
    const auto tips = oemClaimTips(row.vehicle, w);
    if (row.label.isEmpty()) {
      EXPECT_FALSE(tips.has_value()) << row.vehicle.toStdString();
    } else {
      ASSERT_TRUE(tips.has_value()) << row.vehicle.toStdString();
      EXPECT_EQ(tips->make, row.label);
    }
  }
  // Tip lists differ per group: three for one maker, with the second about programming, and two
  // for another.
  const auto gm = oemClaimTips("chevy", WarrantyInput());
  ASSERT_EQ(gm->tips.size(), 3);
  EXPECT_TRUE(gm->tips[1].startsWith("After SPS programming"));
  EXPECT_EQ(oemClaimTips("lexus", WarrantyInput())->tips.size(), 2);
}

// ---- the tables ----

// A text that fires each rule, and for the rules with an "unless" a word that cancels it.
const std::map<QString, std::pair<QString, QString>> kRuleSamples{
    {"tcm_vb", {"TCM shorted internally", "valve body"}},
    {"abs", {"ABS module no comm", ""}},
    {"fuelpump", {"fuel pump failed", "assembly"}},
    {"window", {"window regulator broken", ""}},
    {"headlamp", {"headlamp LED module failed", ""}},
    {"camera", {"front camera inop", ""}},
    {"radar", {"radar sensor misaligned", ""}},
    {"eps", {"steering rack motor failed", ""}},
    {"sas", {"clock spring open", ""}},
    {"throttle", {"throttle body stuck", ""}},
    {"battery", {"12v battery dead", "traction"}},
    {"injector", {"injector 3 leaking", ""}},
    {"wss", {"wheel speed sensor open", ""}},
    {"tpms", {"TPMS sensor dead", ""}},
    {"bcm", {"BCM no comm", ""}},
    {"cluster", {"instrument cluster dead", ""}},
    {"srs", {"airbag light on", ""}},
    {"radio", {"tcu lost onstar", ""}},
    {"turbo", {"turbo shaft play", ""}},
    {"trans", {"replaced transmission", ""}},
    {"ac", {"ac compressor seized", ""}},
    {"cooling", {"water pump weeping", ""}},
    {"leak", {"leaking from the gasket", ""}},
    {"hv", {"hybrid battery failed", ""}},
    {"keys", {"programmed 2 new keys", ""}},
    {"wiring", {"harness chafed at bracket", ""}},
    {"sunroof", {"sunroof motor slow", ""}},
    {"liftgate", {"power liftgate strut", ""}},
    {"transfer", {"transfer case motor", ""}},
    {"ecm", {"ECM failed", ""}},
};

// Pins the table: thirty rules with unique ids, tcm_vb first and ecm last, and exactly three with
// an unless pattern. Every pattern must compile and be case-insensitive, because the samples mix
// upper and lower case.
TEST(AdviceRules, ThirtyRulesWithDistinctIdsAndValidPatterns) {
  const auto& rules = adviceRules();
  ASSERT_EQ(rules.size(), 30);
  std::set<QString> ids;
  int unless = 0;
  for (const AdviceRule& r : rules) {
    ids.insert(r.advice.id);
    EXPECT_TRUE(r.pattern.isValid())
        << r.advice.id.toStdString() << ": " << r.pattern.errorString().toStdString();
    EXPECT_TRUE(r.pattern.patternOptions() & QRegularExpression::CaseInsensitiveOption);
    if (r.unless) {
      ++unless;
      EXPECT_TRUE(r.unless->isValid()) << r.advice.id.toStdString();
    }
  }
  EXPECT_EQ(ids.size(), 30u);
  EXPECT_EQ(unless, 3);
  EXPECT_EQ(rules.first().advice.id, "tcm_vb");
  EXPECT_EQ(rules.last().advice.id, "ecm");
}

// Every rule id needs a sample in kRuleSamples, so a new rule fails here until one is added. The
// sample alone must list the rule, and for a rule with unless, appending the cancel word after a
// space must stop it. Example: "12v battery dead" lists battery, while "12v battery dead traction"
// does not.
TEST(AdviceRules, EachRuleFiresOnItsSampleAndUnlessCancelsIt) {
  for (const AdviceRule& r : adviceRules()) {
    const auto sample = kRuleSamples.find(r.advice.id);
    ASSERT_NE(sample, kRuleSamples.end()) << r.advice.id.toStdString();
    WarrantyInput w;
    w.failure = sample->second.first;
    EXPECT_TRUE(idsOf(partAdvice(w)).contains(r.advice.id)) << r.advice.id.toStdString();
    if (r.unless) {
      ASSERT_FALSE(sample->second.second.isEmpty()) << r.advice.id.toStdString();
      w.failure += " " + sample->second.second;
      EXPECT_FALSE(idsOf(partAdvice(w)).contains(r.advice.id)) << r.advice.id.toStdString();
    }
  }
}

// The count of thirteen makes any added or removed pattern visible here as well as checking that
// each one compiles.
TEST(AdviceRules, OtherPatternsCompile) {
  const auto patterns = intelPatterns();
  EXPECT_EQ(patterns.size(), 13);
  for (const QRegularExpression& re : patterns)
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString();
}

// Every public function must cope with a long paste on every keystroke: the "x ... y" rules
// and the reading pattern must not rescan the text from every repeated word.
TEST(StoryIntel, LongPasteThroughEveryFunctionComesBack) {
  // Every text field, qMake included, gets the same paste, so each function meets it in every
  // field it reads.
  const QString paste = longPaste();
  WarrantyInput w;
  w.concern = w.codes = w.failure = w.causeNote = w.replaced = w.correctionNote = w.qText =
      w.qMake = w.ops = w.swAfter = paste;
  // At least eleven, because conditional items may be added to the default ones.
  EXPECT_GE(storyCheck(w).size(), 11);
  const QList<PartAdvice> advice = partAdvice(w);
  // The paste holds "leak seal" and "wire repaired" after thousands of characters, so these ids
  // show that the scan reached its later words.
  EXPECT_TRUE(idsOf(advice).contains("leak"));
  EXPECT_TRUE(idsOf(advice).contains("wiring"));
  EXPECT_TRUE(oemClaimTips(paste, w).has_value());
  // The tpms fix added first must survive the later appends, and the note must end with the fix of
  // the last listed advice.
  applyAdvice(w, adviceById("tpms"));
  applyAllAdvice(w, advice);
  EXPECT_TRUE(w.correctionNote.contains("Performed the TPMS sensor relearn"));
  EXPECT_TRUE(w.correctionNote.endsWith(advice.last().fix));
}

}  // namespace

// The readings technicians write count as readings, each in the failure, the notes and the tech
// story; a letter or a word that only looks like a unit does not.
TEST(StoryCheck, ReadingsInEveryUnitTechniciansWrite) {
  const struct {
    const char* text;
    bool reading;
  } rows[] = {
      {"draw 38 A with the key off", true},
      {"draw now 30 mA", true},
      {"coolant 160 deg F at the outlet", true},
      {"vent temp 42 deg F", true},
      {"toe now 0.10 deg", true},
      {"intake vacuum 12 in Hg at idle", true},
      {"vacuum 18 in-hg", true},
      {"torqued to 180 ft-lbs", true},
      {"torqued to 15 lbs. ft. on cyl 3", true},
      {"drain plug 25 ft lbs", true},
      {"sensor torqued to 45 Nm", true},
      {"valve cover 89 in-lbs", true},
      {"fuel rail 310 kPa", true},
      {"runout .002 in. max", true},
      {"cranks at 200 rpm", true},
      {"coil 3 at 160F", true},
      {"found 2 a pillar clips broken", false},  // lower-case "a" is a word, not amps
      {"replaced 2 nuts", false},
      {"cyl 3 and cyl 4", false},
  };
  // Each row is tried in failure, causeNote and qText through a pointer to member, so every row
  // tests three inputs.
  for (const auto& r : rows)
    for (const auto field :
         {&WarrantyInput::failure, &WarrantyInput::causeNote, &WarrantyInput::qText}) {
      WarrantyInput w;
      w.*field = QString::fromUtf8(r.text);
      const auto items = storyCheck(w);
      const auto it = std::find_if(items.begin(), items.end(),
                                   [](const CheckItem& i) { return i.title == kReadings; });
      ASSERT_NE(it, items.end());
      EXPECT_EQ(it->ok, r.reading) << r.text;
    }
}
