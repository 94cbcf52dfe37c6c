// Jobs kept one per row: the move from the single stored list, saves that write only the
// changed jobs, the list order through inserts, moves and removals, and damaged rows.

#include <gtest/gtest.h>

#include "app/records/data.h"
#include "platform/clients/memory_kv_store.h"
#include "store_support.h"

namespace {

Ticket job(const QString& customer) {
  Ticket t;
  t.customer = customer;
  return t;
}

QString listText(const QList<Ticket>& jobs) {
  std::string all = "[";
  for (const Ticket& t : jobs) {
    if (all.size() > 1) all += ',';
    appendTicket(all, t);
  }
  return QString::fromStdString(all + "]");
}

QStringList customers(const QList<Ticket>& jobs) {
  QStringList out;
  for (const Ticket& t : jobs) out << t.customer;
  return out;
}

// A store that still holds the whole list as one text moves to rows with its first save; the
// list's value reads the same, byte for byte, and nothing is lost.
TEST(JobRows, OldSingleListMovesToRowsWithTheFirstSave) {
  TempStore t;
  QList<Ticket> jobs{job("A"), job("B"), job("C")};
  jobs[1].recs << Rec("Brakes", "Pads", "now");
  const QString before = listText(jobs);
  ASSERT_TRUE(t.store->setString(AppData::kTicketsKey, before));
  {
    AppData data;
    data.load(*t.store);
    ASSERT_EQ(data.tickets, jobs);
    EXPECT_FALSE(t.store->getRows(AppData::kTicketsKey));
    ASSERT_EQ(data.saveLocalOnly(), "");
  }
  const auto rows = t.store->getRows(AppData::kTicketsKey);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 3);
  EXPECT_EQ(t.store->getString(AppData::kTicketsKey), before);
  EXPECT_TRUE(t.store->keys().contains(AppData::kTicketsKey));
  t.reopen();
  AppData again;
  again.load(*t.store);
  EXPECT_EQ(again.tickets, jobs);
}

// After one job changes only its row is written; the cloud push reads the same revisions.
TEST(JobRows, SavesWriteOnlyTheJobsThatChanged) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  for (int i = 0; i < 50; ++i) data.tickets << job(QStringLiteral("Job %1").arg(i));
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.rowsWritten, 50);
  const quint64 before = data.revision(data.tickets[7].id);
  const quint64 other = data.revision(data.tickets[8].id);

  data.tickets[7].inspectNote = "x";
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.rowsWritten, 51);
  EXPECT_GT(data.revision(data.tickets[7].id), before);
  EXPECT_EQ(data.revision(data.tickets[8].id), other);

  ASSERT_EQ(data.saveLocalOnly(), "");  // nothing changed: nothing written
  EXPECT_EQ(kv.rowsWritten, 51);

  // A job replaced by an equal copy (as the cloud does) is not a change.
  const quint64 same = data.revision(data.tickets[3].id);
  data.tickets[3] = Ticket(data.tickets[3]);
  data.trackChanges();
  EXPECT_EQ(data.revision(data.tickets[3].id), same);

  EXPECT_EQ(kv.getString(AppData::kTicketsKey), listText(data.tickets));
}

// New jobs at the front, a job moved, jobs removed and ids held twice: the stored order is the
// list's order after every save and after a restart.
TEST(JobRows, OrderFollowsTheListThroughInsertsMovesAndRemovals) {
  TempStore t;
  AppData data;
  data.load(*t.store);
  for (int i = 0; i < 20; ++i) data.tickets << job(QString::number(i));
  ASSERT_EQ(data.saveLocalOnly(), "");
  for (int step = 0; step < 6; ++step) {
    switch (step) {
      case 0: data.tickets.prepend(job("new front")); break;
      case 1: data.tickets.move(15, 2); break;
      case 2: data.tickets.removeAt(5), data.tickets.removeAt(9); break;
      case 3: data.tickets.insert(10, job("middle")); break;
      case 4: data.tickets.insert(3, data.tickets[4]); break;  // the same id twice
      case 5: std::reverse(data.tickets.begin(), data.tickets.end()); break;
    }
    ASSERT_EQ(data.saveLocalOnly(), "") << step;
    EXPECT_EQ(t.store->getString(AppData::kTicketsKey), listText(data.tickets)) << step;
  }
  const QStringList expected = customers(data.tickets);
  t.reopen();
  AppData again;
  again.load(*t.store);
  EXPECT_EQ(customers(again.tickets), expected);
}

// One job with a number literal too large for a double, or a row that is no job at all, no
// longer hides the others: the first reads with the number's fall-back, the second is kept
// under a backup key.
TEST(JobRows, OneDamagedJobDoesNotHideTheOthers) {
  TempStore t;
  const QString ok1 = QString::fromStdString(encodeTicket(job("First")));
  const QString ok2 = QString::fromStdString(encodeTicket(job("Third")));
  ASSERT_TRUE(t.store->setString(
      AppData::kTicketsKey,
      "[" + ok1 + R"(,{"customer": "Second", "discount": 1e999, "invoiceNo": -9223372036854775809})" +
          "," + ok2 + "]"));
  AppData data;
  data.load(*t.store);
  ASSERT_EQ(customers(data.tickets), QStringList({"First", "Second", "Third"}));
  EXPECT_EQ(data.tickets[1].discount, 0);
  EXPECT_EQ(data.tickets[1].invoiceNo, std::nullopt);
  ASSERT_EQ(data.saveLocalOnly(), "");

  // A damaged row is set aside and the rest load.
  KvRows rows;
  rows.order = {data.tickets[0].id, "broken", data.tickets[2].id};
  rows.texts.insert("broken", R"({"customer": 5})");
  ASSERT_TRUE(t.store->setMany({{AppData::kTicketsKey, KvValue(rows)}}));
  AppData again;
  again.load(*t.store);
  EXPECT_EQ(customers(again.tickets), QStringList({"First", "Third"}));
  ASSERT_EQ(again.saveLocalOnly(), "");
  ASSERT_EQ(again.backupKeys().size(), 1);
  EXPECT_EQ(t.store->getString(again.backupKeys()[0]), QString(R"([{"customer": 5}])"));
}

}  // namespace
