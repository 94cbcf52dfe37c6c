// Start-up in two steps: the open jobs are read before the first frame, the rest of the
// history on a worker; they meet in stored order, and no save can drop what is not read yet.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>

#include "app/records/data.h"
#include "store_support.h"

namespace {

Ticket job(const QString& customer, bool open) {
  Ticket t;
  t.customer = customer;
  if (!open) t.stage = QStringLiteral("closed");
  return t;
}

QStringList customers(const QList<Ticket>& jobs) {
  QStringList out;
  for (const Ticket& t : jobs) out << t.customer;
  return out;
}

// `count` jobs, every `openEvery`-th one open (writeup), saved by a full load of the store.
QList<Ticket> storeJobs(KvStore& kv, int count, int openEvery) {
  AppData data;
  data.load(kv);
  for (int i = 0; i < count; ++i)
    data.tickets << job(QStringLiteral("C%1").arg(i), i % openEvery == 0);
  EXPECT_EQ(data.saveLocalOnly(), "");
  return data.tickets;
}

// Lets the worker's result arrive through the event loop.
bool waitForMerge(AppData& data) {
  testApp();
  data.startHistory();
  QElapsedTimer clock;
  clock.start();
  while (!data.historyComplete() && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return data.historyComplete();
}

TEST(FirstScreen, OpenJobsFirstThenTheRestInStoredOrderWithNewJobsInFront) {
  testApp();
  TempStore t;
  const QList<Ticket> stored = storeJobs(*t.store, 300, 10);
  QStringList open;
  for (const Ticket& j : stored)
    if (j.stage != QLatin1String("closed")) open << j.customer;

  AppData data;
  int arrivals = 0;
  QObject::connect(data.events(), &AppDataEvents::historyLoaded, [&] { ++arrivals; });
  data.loadFirstScreen(*t.store, 40);
  EXPECT_EQ(customers(data.tickets), open);
  EXPECT_FALSE(data.historyComplete());
  EXPECT_TRUE(data.openComplete());
  EXPECT_FALSE(data.noJobs());

  // Meanwhile: a new job, an edit and a removal among the open ones.
  data.tickets.prepend(job(QStringLiteral("New"), true));
  const QString editedId = data.tickets[1].id;
  data.job(editedId)->inspectNote = QStringLiteral("edited");
  const QString removed = data.tickets[2].customer;
  data.tickets.removeAt(2);

  ASSERT_TRUE(waitForMerge(data));
  EXPECT_EQ(arrivals, 1);
  QStringList expected{QStringLiteral("New")};
  for (const Ticket& j : stored)
    if (j.customer != removed) expected << j.customer;
  EXPECT_EQ(customers(data.tickets), expected);
  EXPECT_EQ(data.tickets[1].id, editedId);
  EXPECT_EQ(data.tickets[1].inspectNote, QStringLiteral("edited"));

  // Only what changed meanwhile is written: the new job, the edit, the removal.
  ASSERT_EQ(data.saveLocalOnly(), "");
  t.reopen();
  AppData again;
  again.load(*t.store);
  EXPECT_EQ(customers(again.tickets), expected);
}

// With more open jobs in a group than its first page, start-up reads that page of each group,
// and the stored counts stand in for the numbers until the rest arrives.
TEST(FirstScreen, ManyOpenJobsReadTheFirstPageOfEachGroup) {
  testApp();
  TempStore t;
  QList<Ticket> stored;
  {
    AppData data;
    data.load(*t.store);
    for (int i = 0; i < 60; ++i) {
      Ticket j = job(QStringLiteral("C%1").arg(i), true);
      if (i % 3 == 1) j.stage = QStringLiteral("parts");
      if (i % 3 == 2) j.warrantyOnly = true;
      data.tickets << j;
    }
    ASSERT_EQ(data.saveLocalOnly(), "");
    stored = data.tickets;
  }
  AppData data;
  data.loadFirstScreen(*t.store, 5);
  EXPECT_FALSE(data.openComplete());
  ASSERT_EQ(data.tickets.size(), 15);
  EXPECT_EQ(customers(data.tickets),
            customers(stored.mid(0, 15)));  // the first five of each of the three groups
  EXPECT_EQ(data.storedCounts().value(AppData::stageTag(QStringLiteral("writeup"))), 20);
  EXPECT_EQ(data.storedCounts().value(AppData::stageTag(QStringLiteral("parts"))), 20);
  EXPECT_EQ(data.storedCounts().value(AppData::kStoryTag), 20);
  ASSERT_TRUE(waitForMerge(data));
  EXPECT_TRUE(data.openComplete());
  EXPECT_TRUE(data.storedCounts().isEmpty());
  EXPECT_EQ(data.tickets, stored);
}

// A save asked for before the rest arrives waits for it (a direct one joins the worker), so
// the rows not yet read are never dropped from the list.
TEST(FirstScreen, SavesBeforeTheMergeLoseNoRow) {
  testApp();
  TempStore t;
  const QList<Ticket> stored = storeJobs(*t.store, 200, 20);
  QString laterId;
  {
    AppData data;
    data.loadFirstScreen(*t.store, 40);
    ASSERT_FALSE(data.historyComplete());
    data.job(data.tickets[0].id)->inspectNote = QStringLiteral("saved at once");
    ASSERT_EQ(data.saveLocalOnly(), "");
    EXPECT_TRUE(data.historyComplete());
  }
  {
    AppData data;
    data.loadFirstScreen(*t.store, 40);
    laterId = data.tickets[1].id;
    data.job(laterId)->inspectNote = QStringLiteral("saved later");
    bool done = false;
    auto save = [&]() -> QCoro::Task<> {
      EXPECT_EQ(co_await data.saveNow(), "");
      done = true;
    };
    auto task = save();
    EXPECT_FALSE(done);  // waits for the history
    ASSERT_TRUE(waitForMerge(data));
    EXPECT_TRUE(done);
  }
  AppData again;
  again.load(*t.store);
  ASSERT_EQ(again.tickets.size(), stored.size());
  EXPECT_EQ(customers(again.tickets), customers(stored));
  for (const Ticket& j : again.tickets)
    EXPECT_EQ(j.inspectNote, j.id == laterId        ? QStringLiteral("saved later")
                             : j.id == stored[0].id ? QStringLiteral("saved at once")
                                                    : QString());
}

// Quitting while the history is still read: the flush at quit ends the read before the store
// closes, and the save it makes (or a later merge) holds every job once. That holds when the
// rows were read ahead while the window was made, and when the quit comes before the first
// frame asked for them (the read is stopped then).
TEST(FirstScreen, FlushWhileTheHistoryIsReadKeepsEveryJobOnce) {
  testApp();
  struct Start {
    const char* name;
    bool ahead, asked;
  };
  for (const Start start : {Start{"after the first frame", false, true},
                            Start{"read ahead, then asked for", true, true},
                            Start{"read ahead, quit before the first frame", true, false}})
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(std::string(start.name) +
                   (edited ? ", with an edit to save" : ", nothing to save"));
      TempStore t;
      const QList<Ticket> stored = storeJobs(*t.store, 300, 30);
      {
        AppData data;
        data.loadFirstScreen(*t.store, 40);
        if (start.ahead) data.readHistoryAhead();
        if (start.asked) data.startHistory();
        if (edited) data.job(data.tickets[0].id)->inspectNote = QStringLiteral("at quit");
        data.flush();
        data.waitForHistory();
        EXPECT_EQ(customers(data.tickets), customers(stored));
      }
      t.reopen();
      AppData again;
      again.load(*t.store);
      EXPECT_EQ(customers(again.tickets), customers(stored));
      EXPECT_EQ(again.tickets[0].inspectNote, edited ? QStringLiteral("at quit") : QString());
    }
}

// A store written before rows had tags (no such column at all) loads fully, keeps every job,
// and gets its tags with the next save; from then on start-up reads the open jobs first.
TEST(FirstScreen, OldStoreWithoutTagsLoadsFullyAndKeepsEveryJob) {
  testApp();
  TempStore t;
  const QList<Ticket> stored = storeJobs(*t.store, 50, 5);
  t.store.reset();
  {
    // Back to the form of that time: the rows table without its tag column.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(t.path.toUtf8().constData(), &db), SQLITE_OK);
    for (const char* sql : {"DROP INDEX rows_tag", "ALTER TABLE rows DROP COLUMN tag"})
      ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  }
  t.reopen();
  ASSERT_TRUE(t.store);
  {
    AppData data;
    data.loadFirstScreen(*t.store, 40);
    EXPECT_TRUE(data.historyComplete());
    EXPECT_EQ(data.tickets, stored);
    ASSERT_EQ(data.saveLocalOnly(), "");  // writes every row again, now with its tag
  }
  t.reopen();
  AppData data;
  data.loadFirstScreen(*t.store, 40);
  EXPECT_EQ(data.tickets.size(), 10);  // the open ones
  ASSERT_TRUE(waitForMerge(data));
  EXPECT_EQ(data.tickets, stored);
}

}  // namespace
