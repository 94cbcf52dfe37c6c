/*
 * Checks tellIt, which reads a typed or dictated summary into a Ticket and returns the lines it
 * filled and the clauses it could not place. It writes tire tread, pressure and brake readings,
 * mpi grades with notes, recs, customer concerns, the vehicle and mileage in. One full example is
 * traced field by field. A table of Case rows then runs each text on a fresh Ticket, compares both
 * lists in order, and runs an optional check on what was written. Later tests call tellIt again on
 * one Ticket to see how new grades, recs and concerns meet earlier ones, and check the phrase and
 * pad tables it reads.
 */
#include "app/story/tellit.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/records/checklist.h"
#include "tests/story/long_paste.h"

namespace {

// One summary that reaches most branches at once: a tire reading, a pad reading, two item
// findings, a customer concern and the bulk "everything else good".
const QString kExample =
    "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, customer says "
    "it grinds when braking, everything else good";

// Returns the first rec whose item matches, or nullptr when none does; tests that dereference the
// result rely on the rec having been written.
const Rec* recFor(const Ticket& t, const QString& item) {
  for (const Rec& r : t.recs)
    if (r.item == item) return &r;
  return nullptr;
}

// Traced: "3/32 34 psi" after "Left front" goes to LF; "front pads 2 mm" grades the pads "r" and
// is reported as Now; rotors and wipers get Soon with the clause as note; the concern loses its
// "customer says"; the rest of the checklist is graded OK in one line.
TEST(TellIt, CardExampleFillsTiresPadsMarksConcernAndTheRest) {
  Ticket t;
  const TellResult r = tellIt(t, kExample);

  // The last line is a count, not a list: 72 marks in all minus the 3 graded from the text gives
  // 69.
  EXPECT_EQ(r.filled, QStringList({"LF: 3/32 tread, 34 psi", "Front brake pads: 2 mm (Now)",
                                   "Front rotors: Soon (\"Rotors grooved\")",
                                   "Front wiper blades: Soon (\"Wipers streaking\")",
                                   "Customer concern: It grinds when braking",
                                   "69 other checklist items marked OK"}));
  EXPECT_TRUE(r.leftovers.isEmpty());

  EXPECT_EQ(t.tires.value("LF").tread, 3);
  EXPECT_EQ(t.tires.value("LF").psi, 34);
  // A front pad reading goes to the brake field of both front tires, while tread and pressure stay
  // on the tire named, so RF has a brake reading but no tread.
  EXPECT_EQ(t.tires.value("LF").brake, 2);
  EXPECT_EQ(t.tires.value("RF").brake, 2);
  EXPECT_FALSE(t.tires.value("RF").tread.has_value());

  const Mark pads = t.mpi.value("Front brake pads");
  EXPECT_EQ(pads.grade, "r");
  EXPECT_EQ(pads.mm, 2);
  EXPECT_EQ(pads.note, "2 mm");
  EXPECT_EQ(t.mpi.value("Front rotors").note, "Rotors grooved");
  EXPECT_EQ(t.mpi.value("Horn").grade, "g");
  // 72 = the three items graded from the text plus the 69 graded "g" by "everything else good".
  EXPECT_EQ(t.mpi.size(), 72);

  ASSERT_EQ(t.concerns.size(), 1);
  EXPECT_EQ(t.concerns[0].text, "It grinds when braking");
  // The concern is stored with its first letter capitalised and no service attached.
  EXPECT_EQ(t.concerns[0].service, "");

  // Only the three findings below OK make recs: "r" gives priority "now", "y" gives "soon"; the 69
  // OK marks add none.
  ASSERT_EQ(t.recs.size(), 3);
  EXPECT_EQ(recFor(t, "Front brake pads")->priority, "now");
  EXPECT_EQ(recFor(t, "Front rotors")->priority, "soon");
  EXPECT_EQ(recFor(t, "Front wiper blades")->priority, "soon");
}

// One summary on a new job: the lines, the leftovers and what it must have written.
struct Case {
  // Printed by PrintTo and used as the generated test name, so each name must be unique and made
  // only of letters, digits and underscores.
  const char* name;
  QString text;
  QStringList filled;
  QStringList leftovers;
  // Extra checks on the Ticket after the call; nullptr when the two lists say enough.
  std::function<void(const Ticket&)> check;
};

// gtest finds this by argument-dependent lookup, so a failing case is shown by its name instead of
// a byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TellItCases : public ::testing::TestWithParam<Case> {};

// Each case starts from an empty Ticket, so no case sees what another wrote; the lists are
// compared whole, order included.
TEST_P(TellItCases, FillsAsExpected) {
  const Case& c = GetParam();
  Ticket t;
  const TellResult r = tellIt(t, c.text);
  EXPECT_EQ(r.filled, c.filled);
  EXPECT_EQ(r.leftovers, c.leftovers);
  if (c.check) c.check(t);
}

const Case kCases[] = {
    {"VehicleAndMileage",
     "2018 honda civic with 45000 miles",
     {"Vehicle: 2018 Honda Civic", "Miles in: 45000"},
     {},
     [](const Ticket& t) {
       // Make and model words are title-cased, and the mileage is kept as the digit string.
       EXPECT_EQ(t.vehicle, "2018 Honda Civic");
       EXPECT_EQ(t.mileageIn, "45000");
     }},
    {"MilesAreNoMake",
     "2019 miles on the clock",
     {"Miles in: 2019"},
     {},
     [](const Ticket& t) { EXPECT_EQ(t.vehicle, ""); }},
    {"YearOutOfRange",
     "2040 ford f150",
     {},
     {"2040 ford f150"},
     [](const Ticket& t) { EXPECT_EQ(t.vehicle, ""); }},
    {"VehicleWordsTitleCased",
     "2021 toyota rav4 xle ok",
     {"Vehicle: 2021 Toyota Rav4 Xle"},
     {},
     nullptr},
    {"ThousandsK", "45k miles", {"Miles in: 45000"}, {}, nullptr},
    {"ThousandsComma", "120,000 miles", {"Miles in: 120000"}, {}, nullptr},
    {"SpacedKIsNothing",
     "45 k miles",
     {},
     {"45 k miles"},
     [](const Ticket& t) { EXPECT_EQ(t.mileageIn, ""); }},
    {"NumberWords32ndsAllAround",
     "Four 32nds all around",
     {"LF, RF, LR, RR: 4/32 tread"},
     {},
     [](const Ticket& t) {
       // "Four" reads as 4 and "32nds" makes it a tread; "all around" names the four road tires,
       // so the spare gets nothing.
       for (const char* pos : {"LF", "RF", "LR", "RR"}) EXPECT_EQ(t.tires.value(pos).tread, 4);
       EXPECT_FALSE(t.tires.value("SP").tread.has_value());
     }},
    {"ThirtySecondsSaidIsATreadWithoutATire", "four thirty seconds", {}, {"4/32"}, nullptr},
    {"PositionsCarryToNextClause",
     "left front 5/32, 30 psi",
     {"LF: 5/32 tread", "LF: 30 psi"},
     {},
     [](const Ticket& t) {
       // The position said in the first clause carries past the comma, so the pressure with no
       // position of its own also goes to LF.
       EXPECT_EQ(t.tires.value("LF").tread, 5);
       EXPECT_EQ(t.tires.value("LF").psi, 30);
     }},
    {"AllFourPressure", "all four 35 psi", {"LF, RF, LR, RR: 35 psi"}, {}, nullptr},
    // Positions come in the order of the position tests, not of the text.
    {"PositionsInTestOrder", "rf lf 30 psi", {"LF, RF: 30 psi"}, {}, nullptr},
    {"ShortPhraseAsWord", "a/c weak", {"AC performance: Soon (\"A/c weak\")"}, {}, nullptr},
    {"SparePressure",
     "spare 60 psi",
     {"spare: 60 psi"},
     {},
     [](const Ticket& t) { EXPECT_EQ(t.tires.value("SP").psi, 60); }},
    // A reading that fills nothing is kept for the notes, never lost.
    {"SpareHasNoLiningKeptAsLeftover",
     "spare 4 mm",
     {},
     {"Spare 4 mm"},
     [](const Ticket& t) {
       // A spare has no lining, so the mm reading has nowhere to go: no brake value, no mark, and
       // the clause is kept as a capitalised leftover.
       EXPECT_FALSE(t.tires.value("SP").brake.has_value());
       EXPECT_TRUE(t.mpi.isEmpty());
     }},
    {"RearBrakesSoon",
     "rear brakes 5 mm",
     {"Rear brake pads / shoes: 5 mm (Soon)"},
     {},
     [](const Ticket& t) {
       // At 5 mm the rear axle grades "y" (Soon), and the reading goes to the brake field of both
       // rear tires.
       const Mark m = t.mpi.value("Rear brake pads / shoes");
       EXPECT_EQ(m.grade, "y");
       EXPECT_EQ(m.mm, 5);
       EXPECT_EQ(m.note, "5 mm");
       EXPECT_EQ(t.tires.value("LR").brake, 5);
       EXPECT_EQ(t.tires.value("RR").brake, 5);
     }},
    {"FrontPadsGoodNoNoteGradedOnce",
     "front pads 7 mm",
     {"Front brake pads: 7 mm (OK)"},
     {},
     [](const Ticket& t) {
       // At 7 mm the grade is "g": an OK grade writes no note and makes no rec.
       EXPECT_EQ(t.mpi.value("Front brake pads").grade, "g");
       EXPECT_EQ(t.mpi.value("Front brake pads").note, "");
       EXPECT_TRUE(t.recs.isEmpty());
     }},
    // A decimal point is no clause break: the reading is its whole part.
    {"DecimalPadReadingWholePart",
     "2.5 mm front pads",
     {"Front brake pads: 2 mm (Now)"},
     {},
     [](const Ticket& t) {
       // "2.5" is read as 2, and 2 mm grades the axle "r" just as a whole 2 does.
       EXPECT_EQ(t.mpi.value("Front brake pads").mm, 2);
       EXPECT_EQ(t.mpi.value("Front brake pads").grade, "r");
       EXPECT_EQ(t.tires.value("LF").brake, 2);
     }},
    {"WholePadReading",
     "5 mm front pads",
     {"Front brake pads: 5 mm (Soon)"},
     {},
     [](const Ticket& t) { EXPECT_EQ(t.mpi.value("Front brake pads").grade, "y"); }},
    {"DecimalPressureWholePart", "left front 32.5 psi", {"LF: 32 psi"}, {}, nullptr},
    {"FractionDigitsAreNoReadingButKept",
     "left front 2.55 psi",
     {},
     {"Left front 2.55 psi"},
     nullptr},
    {"UnusableReadingKept", "rf 2.4 bar", {}, {"Rf 2.4 bar"}, nullptr},
    {"UnusableReadingAmongGoodOnes",
     "lf 32 psi, rr 2.2 bar and lr 9/32",
     {"LF: 32 psi", "LR: 9/32 tread"},
     {"Rr 2.2 bar"},
     nullptr},
    {"FullStopAfterNumberStillSplits",
     "front pads 4 mm. rotors ok",
     {"Front brake pads: 4 mm (Soon)", "Front rotors: OK"},
     {},
     nullptr},
    {"PadsWithoutPositionsAreLeftover",
     "brakes 4 mm",
     {},
     {"Brakes 4 mm"},
     [](const Ticket& t) { EXPECT_TRUE(t.mpi.isEmpty()); }},
    {"MinorBeforeRed",
     "slight oil leak",
     {"Engine oil leaks: Soon (\"Slight oil leak\")"},
     {},
     [](const Ticket& t) { EXPECT_EQ(t.mpi.value("Engine oil leaks").grade, "y"); }},
    {"LeakIsRed",
     "oil leak",
     {"Engine oil leaks: Now (\"Oil leak\")"},
     {},
     [](const Ticket& t) { EXPECT_EQ(recFor(t, "Engine oil leaks")->priority, "now"); }},
    {"NotApplicable",
     "battery n/a",
     {"Battery test: N/A"},
     {},
     [](const Ticket& t) { EXPECT_EQ(t.mpi.value("Battery test").grade, "na"); }},
    {"ShortPhraseIsWholeWord", "boil", {}, {"Boil"}, nullptr},
    {"LongPhraseInsideWordNoGradeWordIsSoon",
     "rotors",
     {"Front rotors: Soon (\"Rotors\")"},
     {},
     nullptr},
    {"UnmatchedIsCapitalisedLeftover", "door ding", {}, {"Door ding"}, nullptr},
    {"OnlyPositionsDropped", "left front", {}, {}, nullptr},
    {"OnlyPositionsWithTireWordDropped", "both rear tires", {}, {}, nullptr},
    {"ClauseWordsSplit",
     "wipers ok and then horn dead also tpms good",
     {"Front wiper blades: OK", "Horn: Now (\"Horn dead\")", "TPMS sensors: OK"},
     {},
     nullptr},
    // "all at", "all four", "all tires": every tire the piece names, or all four
    {"AllAtSetsAllFourAndKeepsWhatItCannotPlace",
     "Left front 3/32, right front 3/32, rears 8/32, all at 30 psi spec 35",
     {"LF: 3/32 tread", "RF: 3/32 tread", "LR, RR: 8/32 tread", "LF, RF, LR, RR: 30 psi"},
     {"Spec 35"},
     [](const Ticket& t) {
       // "all at 30 psi" sets all four road tires and leaves the spare unset; "spec 35" has no
       // unit, so it is neither a pressure nor a tread and comes back as a leftover.
       for (const char* pos : {"LF", "RF", "LR", "RR"}) EXPECT_EQ(t.tires.value(pos).psi, 30);
       EXPECT_EQ(t.tires.value("LF").tread, 3);
       EXPECT_EQ(t.tires.value("RR").tread, 8);
       EXPECT_FALSE(t.tires.value("SP").psi.has_value());
     }},
    {"AllAtPressure", "all at 30 psi", {"LF, RF, LR, RR: 30 psi"}, {}, nullptr},
    {"AllFourBeforeA32IsAPressureNotATread",
     "all four 32 psi",
     {"LF, RF, LR, RR: 32 psi"},
     {},
     [](const Ticket& t) { EXPECT_FALSE(t.tires.value("LF").tread.has_value()); }},
    {"AllTiresAfterTheLastPositions",
     "left front 5/32, all tires 35 psi",
     {"LF: 5/32 tread", "LF, RF, LR, RR: 35 psi"},
     {},
     nullptr},
    {"AllAtWithoutUnitIsAllFour",
     "rears 8/32 all at 30",
     {"LR, RR: 8/32 tread", "LF, RF, LR, RR: 30 psi"},
     {},
     [](const Ticket& t) { EXPECT_FALSE(t.tires.value("LF").tread.has_value()); }},
    {"AllAtAnotherUnitIsNoPressure", "all at 2.2 bar", {}, {"All at 2.2 bar"}, nullptr},
    {"Empty", "", {}, {}, [](const Ticket& t) { EXPECT_TRUE(t.mpi.isEmpty()); }},
    {"Blank", "   \n ", {}, {}, nullptr},
    {"UnicodeSpacesAreSpaces",
     QString::fromUtf8("spare\u00a060\u00a0psi"),
     {"spare: 60 psi"},
     {},
     nullptr},
};

// Each instance is named from Case::name, so gtest output reads, for example,
// Examples/TellItCases.FillsAsExpected/LeakIsRed.
INSTANTIATE_TEST_SUITE_P(Examples, TellItCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A vehicle already on the ticket is not replaced, and the vehicle words are used up quietly
// rather than returned as a leftover.
TEST(TellIt, VehicleAlreadySetStaysAndPieceIsNoLeftover) {
  Ticket t;
  t.vehicle = "2020 Ford Escape";
  const TellResult r = tellIt(t, "2018 honda civic with 45000 miles");
  EXPECT_EQ(t.vehicle, "2020 Ford Escape");
  EXPECT_EQ(r.filled, QStringList({"Miles in: 45000"}));
  EXPECT_TRUE(r.leftovers.isEmpty());
}

// The second clause differs from the first only in its opening words and in case, so it adds no
// concern and no filled line.
TEST(TellIt, SameConcernTwiceInAnyCaseAddsItOnce) {
  Ticket t;
  const TellResult r = tellIt(t, "customer says it pulls left. Customer states IT PULLS LEFT");
  EXPECT_EQ(r.filled, QStringList({"Customer concern: It pulls left"}));
  EXPECT_EQ(t.concerns.size(), 1);

  Ticket typed;
  typed.concerns << Concern{"NOISE FROM FRONT", ""};
  EXPECT_TRUE(tellIt(typed, "owner said noise from front").filled.isEmpty());
  EXPECT_EQ(typed.concerns.size(), 1);

  // Beyond ASCII the comparison stays the same: the Kelvin sign folds to k, characters outside
  // the basic plane compare as themselves.
  Ticket wide;
  wide.concerns << Concern{QString::fromUtf16(u"\u212A NOISE \U0001F600"), ""};
  tellIt(wide, QString::fromUtf16(u"customer says k noise \U0001F600, "
                                  u"customer says k noise \U0001F601"));
  // The first said concern matches the one already written under case folding and is skipped; the
  // second differs in its last character, so it is added and capitalised.
  ASSERT_EQ(wide.concerns.size(), 2);
  EXPECT_EQ(wide.concerns[1].text, QString::fromUtf16(u"K noise \U0001F601"));
}

// A concern that says what one of the job already says is not added again: the same words
// without "customer says", case and punctuation, or every word that matters of it within one
// written-up concern.
TEST(TellIt, ConcernAlreadyWrittenUpIsNotRepeated) {
  // written is the concern already on the job, said is the new text, and added says whether a
  // second concern should appear.
  const struct {
    const char* written;
    const char* said;
    bool added;
  } rows[] = {
      {"Squealing from the front when braking", "customer says it squeals when braking", false},
      {"Customer states: noise from front!", "owner said NOISE FROM FRONT!", false},
      {"It pulls left", "customer says it pulls left.", false},
      // more or other words that matter are a concern of its own
      {"It squeals when braking", "customer says squealing from the front when braking", true},
      {"Squealing from the front when braking", "customer says it squeals when turning", true},
      {"Grinding noise when braking", "customer says grinding", true},
      {"Noise number 12", "customer says noise number 1", true},
  };
  // A concern found already written up is neither filled nor left over: it disappears from both
  // lists.
  for (const auto& r : rows) {
    Ticket t;
    t.concerns << Concern{r.written, ""};
    const TellResult result = tellIt(t, r.said);
    EXPECT_EQ(t.concerns.size(), r.added ? 2 : 1) << r.said;
    EXPECT_EQ(result.filled.size(), r.added ? 1 : 0) << r.said;
    EXPECT_TRUE(result.leftovers.isEmpty()) << r.said;
  }
}

// The first call grades every item, so the second finds nothing left ungraded and reports no count
// line.
TEST(TellIt, EverythingElseGoodWhenAllGradedAddsNoLine) {
  Ticket t;
  tellIt(t, "everything else good");
  EXPECT_TRUE(tellIt(t, "the rest is fine").filled.isEmpty());
}

// A later "y" grade lowers the rec's priority to "soon" but keeps the concern text written for the
// "r" grade, while the mark's note becomes the latest clause.
TEST(TellIt, RedThenYellowKeepsTheRecommendationTexts) {
  Ticket t;
  tellIt(t, "rotors warped bad");
  tellIt(t, "rotors grooved");
  ASSERT_EQ(t.recs.size(), 1);
  EXPECT_EQ(t.recs[0].priority, "soon");
  EXPECT_EQ(t.recs[0].concern, "Front rotors needs attention now");
  EXPECT_EQ(t.mpi.value("Front rotors").note, "Rotors grooved");
}

// Every grade the parser sets goes through the recommendation rule, the "marked OK" ones too.
TEST(TellIt, EveryMarkGoesThroughTheRecommendationRule) {
  // Two recs are seeded by hand: the "na" grade removes the Battery test rec, and the bulk OK
  // grades remove the Horn rec, so the bulk grading goes through the same rule as single findings.
  Ticket t;
  Rec stray("From inspection", "Battery replacement", "soon");
  stray.item = "Battery test";
  Rec horn("From inspection", "Horn - repair", "soon");
  horn.item = "Horn";
  t.recs << stray << horn;

  tellIt(t, "battery n/a");
  EXPECT_EQ(recFor(t, "Battery test"), nullptr);
  tellIt(t, "everything else ok");
  EXPECT_EQ(recFor(t, "Horn"), nullptr);
  EXPECT_TRUE(t.recs.isEmpty());
}

// LF 8 and RF 3 each stay on their tire, and the front axle's mark takes the lower, 3, which
// grades "y" with note "3 mm".
TEST(TellIt, PadReadingTakesTheLowerLiningOfTheAxle) {
  Ticket t;
  tellIt(t, "left front pads 8 mm, right front 3 mm");
  EXPECT_EQ(t.tires.value("LF").brake, 8);
  EXPECT_EQ(t.tires.value("RF").brake, 3);
  const Mark m = t.mpi.value("Front brake pads");
  EXPECT_EQ(m.mm, 3);
  EXPECT_EQ(m.grade, "y");
  EXPECT_EQ(m.note, "3 mm");
}

// A long paste must stay usable on every keystroke; the patterns may not rescan the text
// from every repeated word (measured in the benchmark, here it only has to come back).
TEST(TellIt, LongPasteOfRepeatedTriggerWordsComesBack) {
  // The second call swaps every space for a comma, so each word stands as its own clause and the
  // unplaced ones come back as leftovers.
  const QString paste = longPaste();
  Ticket t;
  const TellResult r = tellIt(t, paste);
  EXPECT_FALSE(r.filled.isEmpty());
  EXPECT_FALSE(tellIt(t, QString(paste).replace(u' ', u',')).leftovers.isEmpty());
}

// Every phrase row and pad axle must name an item found in some MpiSection, or its grades would
// land on a mark the checklist does not have; the row count is pinned at 129.
TEST(TellItTables, PhraseAndPadItemsAreChecklistItems) {
  QStringList items;
  for (const MpiSection& s : MpiSection::all()) items << s.items;
  ASSERT_EQ(tellPhrases().size(), 129);
  for (const TellPhrase& row : tellPhrases())
    EXPECT_TRUE(items.contains(row.item)) << row.phrase.toStdString();
  for (const PadAxle& a : padAxles()) EXPECT_TRUE(items.contains(a.item));
}

// A phrase that contains another one must come first, or the shorter one would always win.
TEST(TellItTables, LongerPhraseStandsBeforeThePhraseItContains) {
  // Compares every pair once, each later row against each earlier one; a failure names both
  // phrases.
  const auto& rows = tellPhrases();
  for (qsizetype i = 0; i < rows.size(); ++i)
    for (qsizetype j = i + 1; j < rows.size(); ++j)
      EXPECT_FALSE(rows[j].phrase.contains(rows[i].phrase))
          << rows[j].phrase.toStdString() << " after " << rows[i].phrase.toStdString();
}

// Every pattern tellIt uses must compile; an invalid one prints its pattern and Qt's error string.
TEST(TellItTables, EveryPatternCompiles) {
  const auto patterns = tellItPatterns();
  EXPECT_GE(patterns.size(), 20);
  for (const QRegularExpression& re : patterns)
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString() << ": "
                              << re.errorString().toStdString();
}

}  // namespace

// Dictated tire readings, without commas: every tire shows what was said with it and nothing
// else; a reading that cannot be placed goes to the notes in the words said.
TEST(TellIt, EachReadingGoesToTheTireItIsSaidWith) {
  // Unset optionals read as -1 through value_or, so set and unset readings compare in one
  // expectation.
  constexpr int x = -1;  // not set
  const struct {
    const char* said;
    // Index order LF, RF, LR, RR, spare, matching codes below.
    int tread[5];  // LF, RF, LR, RR, spare
    int psi[5];
    QStringList notes;
  } rows[] = {
      {"LF 28 psi RF 30 psi LR 32 psi RR 33 psi", {x, x, x, x, x}, {28, 30, 32, 33, x}, {}},
      {"left front 28 right front 30 left rear 32 right rear 33 psi",
       {x, x, x, x, x},
       {28, 30, 32, 33, x},
       {}},
      {"left front 6/32 right front 6/32 rears 3/32 all at 33 psi spec 35",
       {6, 6, 3, 3, x},
       {33, 33, 33, 33, x},
       {"Spec 35"}},
      {"fronts 4/32 rears 6/32 all 30 psi", {4, 4, 6, 6, x}, {30, 30, 30, 30, x}, {}},
      {"left front 3 32nds 30 psi right front 7 32nds 35 psi",
       {3, 7, x, x, x},
       {30, 35, x, x, x},
       {}},
      {"spare 60 psi all others 32 psi", {x, x, x, x, x}, {32, 32, 32, 32, 60}, {}},
      {"LF 28 psi RF 29 psi all others 32 psi", {x, x, x, x, x}, {28, 29, 32, 32, x}, {}},
      {"30 psi left front", {x, x, x, x, x}, {30, x, x, x, x}, {}},
      {"lf rf 5/32 lr rr 7/32", {5, 5, 7, 7, x}, {x, x, x, x, x}, {}},
      {"left front and right front 30 psi", {x, x, x, x, x}, {30, 30, x, x, x}, {}},
      {"four thirty seconds all around", {4, 4, 4, 4, x}, {x, x, x, x, x}, {}},
      {"spare sixty psi rears thirty two psi", {x, x, x, x, x}, {x, x, 32, 32, 60}, {}},
      {"rr twenty one psi", {x, x, x, x, x}, {x, x, x, 21, x}, {}},
      // without any unit a number is no reading: nothing set, the words kept
      {"lf thirty two", {x, x, x, x, x}, {x, x, x, x, x}, {"Lf 32"}},
      // a second reading for the same tire is not guessed at
      {"lf 28 psi 30 psi", {x, x, x, x, x}, {28, x, x, x, x}, {"30 psi"}},
  };
  // "SP" is the spare's key in t.tires.
  const char* codes[] = {"LF", "RF", "LR", "RR", "SP"};
  for (const auto& r : rows) {
    Ticket t;
    // Each row runs on a fresh Ticket; a row's notes must match the leftovers exactly, in order.
    const TellResult result = tellIt(t, QString::fromUtf8(r.said));
    for (int i = 0; i < 5; ++i) {
      const TireRead tire = t.tires.value(codes[i]);
      EXPECT_EQ(tire.tread.value_or(x), r.tread[i]) << r.said << " " << codes[i];
      EXPECT_EQ(tire.psi.value_or(x), r.psi[i]) << r.said << " " << codes[i];
    }
    EXPECT_EQ(result.leftovers, r.notes) << r.said;
  }
}

// A fault said not to be there grades the item OK; one that is there still grades it.
TEST(TellIt, RuledOutFaultIsNoFinding) {
  // said is the whole text, item the mark it should grade, grade the expected value.
  const struct {
    const char* said;
    const char* item;
    const char* grade;
  } rows[] = {
      {"no oil leaks", "Engine oil leaks", "g"},        {"oil leak", "Engine oil leaks", "r"},
      {"front pads not worn", "Front brake pads", "g"}, {"rotors not warped", "Front rotors", "g"},
      {"battery not dead", "Battery test", "g"},        {"horn not working", "Horn", "r"},
      {"belt cracked, not loose", "Drive belts", "r"},
  };
  // A negated fault grades "g"; "horn not working" is still "r", and in the belt row the one fault
  // present decides.
  for (const auto& r : rows) {
    Ticket t;
    tellIt(t, QString::fromUtf8(r.said));
    EXPECT_EQ(t.mpi.value(QString::fromUtf8(r.item)).grade, QString::fromUtf8(r.grade)) << r.said;
  }
}

// Linings said position by position go to their own wheels, and each pad axle takes its lower one.
TEST(TellIt, EachLiningGoesToTheWheelItIsSaidWith) {
  // The fronts take 4 and 7, so the axle mark is 4; "rears 2 mm" grades the rear axle "r"; the
  // spare's 3 mm is set nowhere.
  Ticket t;
  tellIt(t, "LF pad 4 mm RF pad 7 mm rears 2 mm spare 3 mm");
  EXPECT_EQ(t.tires.value("LF").brake, 4);
  EXPECT_EQ(t.tires.value("RF").brake, 7);
  EXPECT_EQ(t.tires.value("LR").brake, 2);
  EXPECT_EQ(t.tires.value("RR").brake, 2);
  EXPECT_FALSE(t.tires.value("SP").brake.has_value());
  EXPECT_EQ(t.mpi.value("Front brake pads").mm, 4);
  EXPECT_EQ(t.mpi.value("Rear brake pads / shoes").grade, "r");
}
