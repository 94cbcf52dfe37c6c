/*
 * Checks the three sample jobs that demoTickets builds from an optional signed-in user and the
 * stored users. The people on the second and third jobs are compared against a table of cases,
 * while the first job is checked to have no advisor at all. With the clock fixed, the jobs'
 * stages, creation times, sample markings and contents are checked against set values. Two calls
 * must give ids that never repeat, and hasDemo must find a demo job in AppData's list.
 */
#include "app/records/demo.h"

#include <gtest/gtest.h>

#include <QSet>

#include "app/records/data.h"

namespace {

// The people the demo puts on the second and third jobs, plus the sender of the second job's first
// chat message.
struct People {
  QString advisor2, tech2, assigned2, advisor3, tech3, assigned3, chatFrom;
};

People peopleOf(const QList<Ticket>& d) {
  // value(0) gives an empty message when there is no chat, so chatFrom is empty then rather than
  // reading out of range.
  return {d[1].advisor,  d[1].techUser,   d[1].assignedTo,        d[2].advisor,
          d[2].techUser, d[2].assignedTo, d[1].chat.value(0).from};
}

}  // namespace

// In the first case Tom is signed in, so he advises both jobs and sends the chat, Tia from the
// list is the technician, and job 2 is assigned to Tia while job 3 is assigned to Tom.
TEST(DemoJobs, PeopleAreChosenByTheRules) {
  const User tech("Tia", "tech"), advisor("Ada", "advisor"), manager("Max", "manager");
  struct Case {
    const char* name;
    std::optional<User> me;
    QList<User> users;
    People want;
  } cases[] = {
      {"me first",
       User("Tom", "tech"),
       {advisor, tech},
       {"Tom", "Tia", "Tia", "Tom", "Tia", "Tom", "Tom"}},
      {"manager as advisor",
       std::nullopt,
       {manager, tech},
       {"Max", "Tia", "Tia", "Max", "Tia", "Max", "Max"}},
      {"nobody", std::nullopt, {}, {"", "", "", "", "", "", ""}},
      {"me does both",
       User("Mo", "manager"),
       {advisor},
       {"Mo", "Mo", "Mo", "Mo", "Mo", "Mo", "Mo"}},
  };
  for (const Case& c : cases) {
    const QList<Ticket> d = demoTickets(c.me, c.users);
    ASSERT_EQ(d.size(), 3);
    const People got = peopleOf(d);
    EXPECT_EQ(got.advisor2, c.want.advisor2) << c.name;
    EXPECT_EQ(got.tech2, c.want.tech2) << c.name;
    EXPECT_EQ(got.assigned2, c.want.assigned2) << c.name;
    EXPECT_EQ(got.advisor3, c.want.advisor3) << c.name;
    EXPECT_EQ(got.tech3, c.want.tech3) << c.name;
    EXPECT_EQ(got.assigned3, c.want.assigned3) << c.name;
    EXPECT_EQ(got.chatFrom, c.want.chatFrom) << c.name;
    EXPECT_TRUE(d[0].advisor.isEmpty() && d[0].advisorId.isEmpty()) << c.name;
  }
}

TEST(DemoJobs, JobsShowThreeStagesAndTakeNoShopNumbers) {
  // The fractional part of the fixed time stays in every derived time: 12:00 minus 12 minutes
  // gives 11:48, minus 65 gives 10:55, and minus 160 gives 09:20.
  setNowForTests([] { return *DateTime::parse("2026-03-10T12:00:00.000250"); });
  const QList<Ticket> d = demoTickets(std::nullopt, {});
  setNowForTests({});
  EXPECT_EQ(d[0].stage, "writeup");
  EXPECT_EQ(d[1].stage, "inspecting");
  EXPECT_EQ(d[2].stage, "advisor");
  EXPECT_TRUE(d[2].inspectDone);
  EXPECT_EQ(d[0].created.toIso(), "2026-03-10T11:48:00.000250");
  EXPECT_EQ(d[1].created.toIso(), "2026-03-10T10:55:00.000250");
  EXPECT_EQ(d[2].created.toIso(), "2026-03-10T09:20:00.000250");
  EXPECT_EQ(d[1].chat[0].time.toIso(), "2026-03-10T11:20:00.000250");
  for (int i = 0; i < 3; ++i) {
    const QString n = QString::number(i + 1);
    EXPECT_TRUE(d[i].demo);
    EXPECT_EQ(d[i].ro, "DEMO-" + n);
    EXPECT_EQ(d[i].tag, "D" + n);
    // Sixteen fixed characters plus one digit make the 17 that the next line checks.
    EXPECT_EQ(d[i].vin, "DEMO0VIN00000000" + n);
    EXPECT_EQ(d[i].vin.size(), 17);
    EXPECT_FALSE(d[i].workOrder);
    EXPECT_FALSE(d[i].invoiceNo);
    EXPECT_EQ(d[i].customer, "DEMO CUSTOMER (SAMPLE)");
  }
  EXPECT_EQ(d[1].mpi.keys().first(), "Front brake pads");
  EXPECT_EQ(d[1].tires.get("SP")->brake, std::nullopt);
  EXPECT_EQ(d[1].recs.size(), 3);
  EXPECT_EQ(d[1].recs[1].partsPrice, 64.99);
  EXPECT_TRUE(d[1].recs[2].noParts);
  EXPECT_EQ(d[2].w.codes, "P0302\nP0300");
  ASSERT_EQ(d[2].recs.size(), 2);
  EXPECT_EQ(d[2].recs[0].parts[0].price, 189.99);
  EXPECT_EQ(d[2].recs[1].priority, "later");
  EXPECT_FALSE(d[1].windshieldCracked);
  EXPECT_EQ(d[0].spareTire, true);
}

TEST(DemoJobs, TwoCallsGiveDistinctIdsAndHasDemoSeesThem) {
  QList<Ticket> all = demoTickets(std::nullopt, {}) + demoTickets(std::nullopt, {});
  QSet<QString> ids;
  int count = 0;
  for (const Ticket& t : all) {
    ids.insert(t.id);
    ++count;
    for (const Rec& r : t.recs) {
      ids.insert(r.id);
      ++count;
      for (const Line& l : r.parts) {
        ids.insert(l.id);
        ++count;
      }
    }
  }
  // The set only matches the count if no ticket, rec or part id repeats, within one call or across
  // both calls.
  EXPECT_EQ(ids.size(), count);

  AppData data;
  EXPECT_FALSE(hasDemo(data));
  data.tickets = {Ticket(), Ticket()};
  EXPECT_FALSE(hasDemo(data));
  data.tickets[1].demo = true;
  // An archived demo job still counts.
  data.tickets[1].archived = true;
  EXPECT_TRUE(hasDemo(data));
}
