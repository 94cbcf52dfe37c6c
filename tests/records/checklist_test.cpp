/*
 * Tests the inspection checklist and how its marks become repair recommendations on a ticket. The
 * checklist's sections and the job catalogue are fixed lists; jobFor maps an item to a catalogue
 * job by case-insensitive substring rules, falling back to the item plus " - repair". syncRec
 * adds, re-prioritises or removes the ticket's recommendation for an item as its mark changes, and
 * sortRecs orders recommendations by priority and then by the checklist section of their item, as
 * given by itemWeight. Grade functions turn tyre pressure, tread depth and colour marks into none,
 * good, soon or now.
 */
#include "app/records/checklist.h"

#include <gtest/gtest.h>

#include <QSet>
#include <limits>

namespace {

// The fallback suffix, so an item with no rule becomes, for example, "Horn - repair".
const QString kRepair = QStringLiteral(" - repair");

// The set of items equalling the count shows that no item appears twice, not even across sections.
TEST(Catalogues, ChecklistHasNineSectionsOfSeventyTwoDistinctItems) {
  const auto& sections = MpiSection::all();
  QStringList titles;
  QList<qsizetype> sizes;
  QSet<QString> items;
  qsizetype count = 0;
  for (const MpiSection& s : sections) {
    titles << s.title;
    sizes << s.items.size();
    count += s.items.size();
    for (const QString& i : s.items) items.insert(i);
  }
  EXPECT_EQ(titles, (QStringList{"Brakes", "Tires and wheels", "Steering and suspension",
                                 "Lights and safety", "Under hood", "Underbody", "Wipers and glass",
                                 "Heating, AC and electrical", "Road test"}));
  EXPECT_EQ(sizes, (QList<qsizetype>{8, 7, 12, 9, 13, 8, 4, 7, 4}));
  EXPECT_EQ(count, 72);
  EXPECT_EQ(items.size(), 72);
}

TEST(Catalogues, JobCatalogueHasEighteenCategoriesOf224DistinctJobs) {
  const auto& cats = JobCat::all();
  QList<qsizetype> sizes;
  QSet<QString> jobs;
  qsizetype count = 0;
  for (const JobCat& c : cats) {
    sizes << c.jobs.size();
    count += c.jobs.size();
    for (const QString& j : c.jobs) jobs.insert(j);
  }
  EXPECT_EQ(sizes,
            (QList<qsizetype>{18, 12, 15, 13, 19, 19, 10, 12, 10, 15, 12, 9, 18, 10, 9, 7, 8, 8}));
  EXPECT_EQ(count, 224);
  EXPECT_EQ(jobs.size(), 224);
  EXPECT_EQ(cats.first().title, "Maintenance");
  EXPECT_EQ(cats.last().title, "Diagnostics");
  // allJobs flattens the categories in order, so its first and last jobs come from the first and
  // last categories.
  ASSERT_EQ(JobCat::allJobs().size(), 224);
  EXPECT_EQ(JobCat::allJobs().first(), "Engine oil and filter change");
  EXPECT_EQ(JobCat::allJobs().last(), "Pre-purchase inspection");
}

// What each checklist item becomes, in checklist order.
const char* const kJobForItems[][2] = {
    {"Front brake pads", "Front brake pads replacement"},
    {"Rear brake pads / shoes", "Rear brake pads replacement"},
    {"Front rotors", "Front pads and rotors replacement"},
    {"Rear rotors / drums", "Rear pads and rotors replacement"},
    {"Calipers and hardware", "Brake caliper replacement"},
    {"Brake lines and hoses", "Brake hose replacement"},
    {"Brake fluid", "Brake system flush"},
    {"Parking brake", "Parking brake adjustment"},
    {"Tire tread wear pattern", "4 wheel alignment"},
    {"Tire sidewalls (cuts / bulges)", nullptr},
    {"Tire age (DOT date)", nullptr},
    {"TPMS sensors", "TPMS sensor replacement"},
    {"Valve stems", nullptr},
    {"Wheels and lug nuts", nullptr},
    {"Spare tire and jack", nullptr},
    {"Inner tie rod ends", "Inner tie rod replacement"},
    {"Outer tie rod ends", "Outer tie rod replacement"},
    {"Ball joints", "Ball joint replacement"},
    {"Control arm bushings", nullptr},
    {"Sway bar links and bushings", "Sway bar link replacement"},
    {"Front shocks / struts", "Front struts replacement"},
    {"Rear shocks / struts", "Rear struts replacement"},
    {"Wheel bearings", "Wheel bearing replacement"},
    {"Steering rack and boots", nullptr},
    {"CV axles and boots", "CV axle replacement"},
    {"Power steering", nullptr},
    {"Wheel alignment", "4 wheel alignment"},
    {"Headlights", "Headlight bulb replacement"},
    {"Tail lights", nullptr},
    {"Brake lights", nullptr},
    {"Turn signals and hazards", nullptr},
    {"Reverse lights", nullptr},
    {"License plate light", nullptr},
    {"Horn", nullptr},
    {"Seat belts", nullptr},
    {"Warning lights on dash", nullptr},
    {"Engine oil level and condition", "Engine oil and filter change"},
    {"Coolant level and condition", "Coolant flush"},
    {"Transmission fluid", "Transmission fluid exchange"},
    {"Power steering fluid", "Power steering flush"},
    {"Washer fluid", nullptr},
    {"Battery test", "Battery replacement"},
    {"Battery terminals and cables", "Battery terminal service"},
    {"Drive belts", "Serpentine belt replacement"},
    {"Radiator and heater hoses", nullptr},
    {"Engine air filter", "Engine air filter replacement"},
    {"Cabin air filter", "Cabin air filter replacement"},
    {"Engine mounts", "Engine mount replacement"},
    {"Fluid leaks under hood", nullptr},
    {"Exhaust system", "Exhaust pipe repair"},
    {"Catalytic converter and heat shields", nullptr},
    {"Engine oil leaks", nullptr},
    {"Transmission leaks", nullptr},
    {"Differential / transfer case", "Rear differential service"},
    {"Driveshaft and U-joints", nullptr},
    {"Fuel lines and tank", nullptr},
    {"Frame and underbody", nullptr},
    {"Front wiper blades", "Wiper blade replacement"},
    {"Rear wiper blade", "Wiper blade replacement"},
    {"Windshield", "Windshield chip repair"},
    {"Mirrors", nullptr},
    {"AC performance", "AC diagnosis"},
    {"Heater performance", nullptr},
    {"Blower motor", "Blower motor replacement"},
    {"Charging system", "Alternator replacement"},
    {"Starting system", "Starter replacement"},
    {"Power windows and locks", nullptr},
    {"Key fob battery", nullptr},
    {"Engine performance", "Drivability diagnosis"},
    {"Transmission shifting", "Transmission fluid exchange"},
    {"Brake performance", "Front pads and rotors replacement"},
    {"Steering and handling", "4 wheel alignment"},
};

// Walks the checklist in order beside the table: a null job means the fallback is expected, and
// every mapped job must be one the catalogue offers.
TEST(JobFor, EveryChecklistItem) {
  QStringList items;
  for (const MpiSection& s : MpiSection::all()) items << s.items;
  ASSERT_EQ(items.size(), qsizetype(std::size(kJobForItems)));
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QString item = QString::fromLatin1(kJobForItems[i][0]);
    EXPECT_EQ(items[i], item);  // the table follows the checklist
    const char* job = kJobForItems[i][1];
    const QString want = job ? QString::fromLatin1(job) : item + kRepair;
    EXPECT_EQ(jobFor(item), want);
    if (job) {
      EXPECT_TRUE(JobCat::allJobs().contains(want)) << job;
    }
  }
}

// The first matching rule wins: "Coolant and brake fluid" gives the brake fluid job because that
// rule comes before the coolant rule, and plain "struts" falls to the front struts rule. An empty
// item gets just the suffix.
TEST(JobFor, RulesAreCaseBlindSubstringsTriedInOrder) {
  EXPECT_EQ(jobFor("REAR TIE ROD, INNER side"), "Inner tie rod replacement");
  EXPECT_EQ(jobFor("struts"), "Front struts replacement");
  EXPECT_EQ(jobFor("Uneven tire wear"), "4 wheel alignment");
  EXPECT_EQ(jobFor("Coolant and brake fluid"), "Brake system flush");
  EXPECT_EQ(jobFor(""), " - repair");
  // Every rule's job, the fallback aside, is one the job picker offers.
  for (const char* key : {"brake fluid",
                          "coolant",
                          "engine oil level",
                          "transmission fluid",
                          "power steering fluid",
                          "battery test",
                          "terminals",
                          "drive belts",
                          "engine air filter",
                          "cabin air filter",
                          "wiper",
                          "front brake pads",
                          "rear brake pads",
                          "front rotors",
                          "rear rotors",
                          "inner tie rod",
                          "tie rod",
                          "ball joint",
                          "rear struts",
                          "struts",
                          "wheel bearing",
                          "cv axle",
                          "sway bar",
                          "differential",
                          "transfer case",
                          "ac performance",
                          "wear pattern",
                          "wheel alignment",
                          "steering and handling",
                          "brake performance",
                          "charging",
                          "starting",
                          "transmission shifting",
                          "engine performance",
                          "brake lines",
                          "calipers",
                          "parking brake",
                          "engine mounts",
                          "blower",
                          "tire wear",
                          "tpms",
                          "exhaust",
                          "headlights",
                          "windshield"}) {
    // Each rule's key on its own must hit a rule, not the fallback, and give a catalogue job.
    const QString job = jobFor(QString::fromLatin1(key));
    EXPECT_FALSE(job.endsWith(kRepair)) << key;
    EXPECT_TRUE(JobCat::allJobs().contains(job)) << key;
  }
}

// The result is the index of the section holding exactly this item; anything else, including a
// different case or a partial name, weighs 50, after every section.
TEST(ItemWeight, SectionIndexOfExactItem) {
  EXPECT_EQ(itemWeight("Front brake pads"), 0);
  EXPECT_EQ(itemWeight("Differential / transfer case"), 5);
  EXPECT_EQ(itemWeight("Steering and handling"), 8);
  EXPECT_EQ(itemWeight("front brake pads"), 50);
  EXPECT_EQ(itemWeight("Front brake pad"), 50);
  EXPECT_EQ(itemWeight(""), 50);
}

// The job field serves only as a label for reading back the sort order.
Rec rec(const QString& priority, const QString& item, const QString& job) {
  Rec r("cat", job, priority);
  r.item = item;
  return r;
}

QStringList jobsOf(const QList<Rec>& recs) {
  QStringList jobs;
  for (const Rec& r : recs) jobs << r.job;
  return jobs;
}

// Priority ranks now before soon before later, with unknown and empty priorities ranked like soon;
// ties go by section weight, and equal keys keep their input order. So "soon", "odd" and "soon 2"
// (all section 0) come before "empty" (Horn, section 3) and "by hand" (no item, weight 50).
TEST(RecOrder, PriorityThenChecklistSectionStable) {
  QList<Rec> recs{rec("later", "Front rotors", "later"),
                  rec("", "Horn", "empty"),
                  rec("now", "Mirrors", "now"),
                  rec("soon", "Front rotors", "soon"),
                  rec("soon", "", "by hand"),
                  rec("odd", "Front rotors", "odd"),
                  rec("soon", "Brake fluid", "soon 2")};
  sortRecs(recs);
  EXPECT_EQ(jobsOf(recs),
            (QStringList{"now", "soon", "odd", "soon 2", "empty", "by hand", "later"}));

  EXPECT_EQ(recOrder(rec("now", "", ""), rec("later", "", "")), -1);
  EXPECT_EQ(recOrder(rec("later", "Horn", ""), rec("later", "Brake fluid", "")), 1);
  // 0 because "" ranks like "soon" and both Horn and Tail lights are in section 3.
  EXPECT_EQ(recOrder(rec("soon", "Horn", "a"), rec("", "Tail lights", "b")), 0);
}

// With a specification of 35, a reading within 3 is good (32 to 38), 4 to 6 off is soon (29 to 31
// and 39 to 41), and anything further is now; a missing reading is none.
TEST(Grades, PressureAgainstSpec) {
  const struct {
    std::optional<qint64> psi;
    Grade grade;
  } cases[] = {
      {std::nullopt, Grade::none},
      {35, Grade::good},
      {32, Grade::good},
      {38, Grade::good},
      {31, Grade::soon},
      {29, Grade::soon},
      {41, Grade::soon},
      {28, Grade::now},
      {42, Grade::now},
      {0, Grade::now},
  };
  for (const auto& c : cases) EXPECT_EQ(psiGrade(c.psi, 35), c.grade) << c.psi.value_or(-1);
  constexpr auto kMax = std::numeric_limits<qint64>::max();
  constexpr auto kMin = std::numeric_limits<qint64>::min();
  // Extreme values whose difference does not fit in qint64 must still grade as now, and a
  // difference of 3 at the top of the range is good.
  EXPECT_EQ(psiGrade(kMax, kMin), Grade::now);
  EXPECT_EQ(psiGrade(kMin, kMax), Grade::now);
  EXPECT_EQ(psiGrade(kMax, kMax - 3), Grade::good);
}

// A depth of 2 or less (including negatives) is now, 3 to 5 is soon and 6 or more is good. Marks
// are matched exactly and in lower case only, so "R" is none.
TEST(Grades, DepthAndMarks) {
  const struct {
    std::optional<qint64> depth;
    Grade grade;
  } cases[] = {
      {std::nullopt, Grade::none},
      {-1, Grade::now},
      {0, Grade::now},
      {2, Grade::now},
      {3, Grade::soon},
      {5, Grade::soon},
      {6, Grade::good},
      {12, Grade::good},
  };
  for (const auto& c : cases) EXPECT_EQ(depthGrade(c.depth), c.grade) << c.depth.value_or(-99);
  EXPECT_EQ(markGrade("g"), Grade::good);
  EXPECT_EQ(markGrade("y"), Grade::soon);
  EXPECT_EQ(markGrade("r"), Grade::now);
  EXPECT_EQ(markGrade("na"), Grade::none);
  EXPECT_EQ(markGrade(""), Grade::none);
  EXPECT_EQ(markGrade("R"), Grade::none);
}

// A red mark creates an open "From inspection" recommendation whose job comes from jobFor and
// whose texts use the item, lower-cased inside sentences. Later marks change only its priority,
// and green removes it.
TEST(SyncRec, RedYellowRedGreen) {
  Ticket t;
  syncRec(t, "Front rotors", "r");
  ASSERT_EQ(t.recs.size(), 1);
  const Rec made = t.recs[0];
  EXPECT_FALSE(made.id.isEmpty());
  EXPECT_EQ(made.cat, "From inspection");
  EXPECT_EQ(made.job, "Front pads and rotors replacement");
  EXPECT_EQ(made.priority, "now");
  EXPECT_EQ(made.status, "open");
  EXPECT_EQ(made.item, "Front rotors");
  EXPECT_EQ(made.concern, "Front rotors needs attention now");
  EXPECT_EQ(made.cause, "Tech found front rotors failed inspection");
  EXPECT_EQ(made.correction, "Recommend front pads and rotors replacement");
  EXPECT_EQ(made.est, 0);
  EXPECT_EQ(made.hours, 0);
  EXPECT_TRUE(made.parts.isEmpty());
  EXPECT_FALSE(made.noParts);

  syncRec(t, "Front rotors", "y");
  ASSERT_EQ(t.recs.size(), 1);
  Rec expected = made;
  expected.priority = "soon";
  EXPECT_EQ(t.recs[0], expected);  // texts keep saying "now"

  syncRec(t, "Front rotors", "r");
  expected.priority = "now";
  EXPECT_EQ(t.recs[0], expected);

  syncRec(t, "Front rotors", "g");
  EXPECT_TRUE(t.recs.isEmpty());
}

// New recommendations are appended after existing ones, each with its own id; a yellow mark's
// cause says the item is worn or near the limit.
TEST(SyncRec, YellowTextsAndAppendOrder) {
  Ticket t;
  t.recs = {Rec("Brakes", "By hand", "later")};
  syncRec(t, "Key fob battery", "y");
  syncRec(t, "Brake fluid", "r");
  ASSERT_EQ(t.recs.size(), 3);
  EXPECT_EQ(t.recs[1].job, "Key fob battery - repair");
  EXPECT_EQ(t.recs[1].priority, "soon");
  EXPECT_EQ(t.recs[1].concern, "Key fob battery needs attention soon");
  EXPECT_EQ(t.recs[1].cause, "Tech found key fob battery worn or near the limit");
  EXPECT_EQ(t.recs[1].correction, "Recommend key fob battery - repair");
  EXPECT_EQ(t.recs[2].job, "Brake system flush");
  EXPECT_NE(t.recs[1].id, t.recs[2].id);
}

// Once approved or declined, a recommendation survives any mark other than red or yellow; an open
// one is removed by any such mark, even an unknown one like "x".
TEST(SyncRec, AnsweredRecommendationsStay) {
  for (const char* status : {"approved", "declined"}) {
    for (const char* grade : {"g", "na", ""}) {
      Ticket t;
      syncRec(t, "Wheel alignment", "y");
      t.recs[0].status = QString::fromLatin1(status);
      const Rec kept = t.recs[0];
      syncRec(t, "Wheel alignment", QString::fromLatin1(grade));
      ASSERT_EQ(t.recs.size(), 1) << status << grade;
      EXPECT_EQ(t.recs[0], kept);
    }
  }
  for (const char* grade : {"na", "", "x"}) {
    Ticket t;
    syncRec(t, "Horn", "r");
    syncRec(t, "Horn", QString::fromLatin1(grade));
    EXPECT_TRUE(t.recs.isEmpty()) << grade;
  }
}

// Only the first recommendation for the item is re-prioritised or removed; the hand-made one after
// it is left alone until it becomes the first.
TEST(SyncRec, OnlyTheFirstMatchIsTouched) {
  Ticket t;
  syncRec(t, "Horn", "y");
  Rec byHand("Electrical", "Horn replacement", "later");
  byHand.item = "Horn";
  t.recs.append(byHand);

  syncRec(t, "Horn", "r");
  EXPECT_EQ(t.recs[0].priority, "now");
  EXPECT_EQ(t.recs[1], byHand);

  syncRec(t, "Horn", "g");
  ASSERT_EQ(t.recs.size(), 1);
  EXPECT_EQ(t.recs[0], byHand);

  t.recs[0].status = "approved";
  syncRec(t, "Horn", "y");  // an answered one is still re-prioritised
  ASSERT_EQ(t.recs.size(), 1);
  EXPECT_EQ(t.recs[0].priority, "soon");
  EXPECT_EQ(t.recs[0].job, "Horn replacement");
}

}  // namespace
