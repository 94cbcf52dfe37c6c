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

// The jobs a fresh start reads from the store.
QList<Ticket> reloaded(TempStore& t) {
  t.reopen();
  AppData again;
  again.load(*t.store);
  return again.tickets;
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
  // Enough jobs that the first save shares the encoding among threads.
  for (int i = 0; i < 300; ++i) data.tickets << job(QStringLiteral("Job %1").arg(i));
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.rowsWritten, 300);
  EXPECT_EQ(kv.getString(AppData::kTicketsKey), listText(data.tickets));
  const quint64 before = data.revision(data.tickets[7].id);
  const quint64 other = data.revision(data.tickets[8].id);

  data.job(data.tickets.at(7).id)->inspectNote = "x";  // as a screen edits a job
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.rowsWritten, 301);
  EXPECT_GT(data.revision(data.tickets[7].id), before);
  EXPECT_EQ(data.revision(data.tickets[8].id), other);

  ASSERT_EQ(data.saveLocalOnly(), "");  // nothing changed: nothing written
  EXPECT_EQ(kv.rowsWritten, 301);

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
  EXPECT_EQ(customers(reloaded(t)), expected);
}

// Edits through the edit path and changes to the list's shape, one after another: a place
// that holds another job (added, removed, swapped, replaced by a delivered copy) makes the
// save compare every job, so nothing is missed and the stored list is the list.
TEST(JobRows, ChangesToTheListsShapeAreSavedBetweenSingleEdits) {
  MemoryKvStore memory;
  TempStore file;
  QString saved;
  for (KvStore* kv : {static_cast<KvStore*>(&memory), static_cast<KvStore*>(file.store.get())}) {
    const bool counted = kv == &memory;
    AppData data;
    QStringList untracked;
    data.checkEdits([&](const QString& id) { untracked << id; });
    data.load(*kv);
    for (int i = 0; i < 12; ++i) data.tickets << job(QString::number(i));
    ASSERT_EQ(data.saveLocalOnly(), "");
    const auto edit = [&](qsizetype at, const QString& note) {
      data.job(data.tickets.at(at).id)->inspectNote = note;
    };
    for (int step = 0; step < 7; ++step) {
      const int written = memory.rowsWritten;
      int expected = 1;
      switch (step) {
        case 0: edit(4, "first"); break;
        case 1: data.tickets.prepend(job("front")); break;
        case 2: data.tickets.removeAt(6), expected = 0; break;
        case 3: std::swap(data.tickets[2], data.tickets[8]), expected = 0; break;
        case 4: {
          // A delivery replaces a job where it stands. A short id decoded twice may share its
          // text, so the place can look the same: the job is marked, as the cloud service does.
          Ticket first = data.tickets.at(5);
          first.id = "R-7";
          data.tickets[5] = decodeTicket(encodeTicket(first));
          ASSERT_EQ(data.saveLocalOnly(), "");
          first.customer = "delivered";
          data.tickets[5] = decodeTicket(encodeTicket(first));
          data.touch("R-7");
          expected = 2;  // the job under its new id, then the delivery
          break;
        }
        case 5: edit(9, "after the moves"); break;
        case 6: edit(0, "x"), edit(11, "y"), expected = 2; break;
      }
      ASSERT_EQ(data.saveLocalOnly(), "") << step;
      if (counted) EXPECT_EQ(memory.rowsWritten - written, expected) << step;
      EXPECT_EQ(kv->getString(AppData::kTicketsKey), listText(data.tickets)) << step;
    }
    EXPECT_TRUE(untracked.isEmpty()) << untracked.join(", ").toStdString();
    saved = listText(data.tickets);
  }
  EXPECT_EQ(listText(reloaded(file)), saved);
}

// Single edits rewrite a row's text where it stands; a job that moved to another group (closed,
// sent to parts) takes its new tag with it, and the others keep theirs.
TEST(JobRows, SingleEditsKeepEachRowsTagInStep) {
  TempStore t;
  AppData data;
  data.load(*t.store);
  for (int i = 0; i < 6; ++i) data.tickets << job(QString::number(i));
  ASSERT_EQ(data.saveLocalOnly(), "");
  data.job(data.tickets.at(1).id)->stage = "closed";
  data.job(data.tickets.at(2).id)->stage = "parts";
  data.job(data.tickets.at(3).id)->inspectNote = "same group";
  ASSERT_EQ(data.saveLocalOnly(), "");
  auto counts = [&] {
    const auto first = t.store->firstRows(AppData::kTicketsKey, AppData::kHistoryTag, 10);
    return first ? first->counts : QHash<QString, qsizetype>{};
  };
  EXPECT_EQ(counts(), (QHash<QString, qsizetype>{{AppData::stageTag("writeup"), 4},
                                                 {AppData::stageTag("parts"), 1},
                                                 {AppData::kHistoryTag, 1}}));
  EXPECT_EQ(t.store->getString(AppData::kTicketsKey), listText(data.tickets));

  // Back to their first groups: the store must know the tags it wrote last, not those it read.
  data.job(data.tickets.at(1).id)->stage = "writeup";
  data.job(data.tickets.at(2).id)->stage = "writeup";
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(counts(), (QHash<QString, qsizetype>{{AppData::stageTag("writeup"), 6}}));
}

// What changed since a revision, as the cloud push asks for it: the jobs edited since, plus any
// it names, once each and in list order, also after enough edits that the log of changes is
// rebuilt, and after the list changed its shape.
TEST(JobRows, ChangedSinceGivesTheJobsEditedAfterARevisionInListOrder) {
  AppData data;
  for (int i = 0; i < 6; ++i) data.tickets << job(QString::number(i));
  auto since = [&](quint64 from, const QSet<QString>& also = {}) {
    QStringList out;
    for (const Ticket* t : data.changedSince(from, also)) out << t->customer;
    return out;
  };
  const quint64 start = data.trackChanges();
  EXPECT_EQ(since(0), QStringList({"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(since(start), QStringList());

  for (int n = 0; n < 3000; ++n) {  // far more changes than jobs
    data.job(data.tickets.at(4).id)->inspectNote = QString::number(n);
    data.trackChanges();
  }
  const quint64 mark = data.trackChanges();
  data.job(data.tickets.at(3).id)->inspectNote = "later";
  data.job(data.tickets.at(1).id)->inspectNote = "later";
  data.trackChanges();
  EXPECT_EQ(since(mark), QStringList({"1", "3"}));
  EXPECT_EQ(since(mark, {data.tickets.at(5).id, data.tickets.at(1).id, "gone"}),
            QStringList({"1", "3", "5"}));
  EXPECT_EQ(since(start), QStringList({"1", "3", "4"}));
  EXPECT_EQ(since(0), QStringList({"0", "1", "2", "3", "4", "5"}));

  data.tickets.prepend(job("new"));
  data.tickets.removeAt(2);  // "1"
  data.trackChanges();
  EXPECT_EQ(since(mark), QStringList({"new", "3"}));
}

// A job edited in place without going through the edit path: the checking mode names it (and
// the save still writes it); without that mode the save at quit compares every job and writes
// it, so the edit is not lost.
TEST(JobRows, AnEditThatSkipsTheEditPathIsCaughtAndStillSavedAtQuit) {
  MemoryKvStore kv;
  AppData data;
  QStringList untracked;
  data.checkEdits([&](const QString& id) { untracked << id; });
  data.load(kv);
  for (int i = 0; i < 5; ++i) data.tickets << job(QString::number(i));
  ASSERT_EQ(data.saveLocalOnly(), "");

  data.tickets[3].inspectNote = "not marked";
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(untracked, QStringList{data.tickets.at(3).id});
  EXPECT_EQ(kv.getString(AppData::kTicketsKey), listText(data.tickets));

  data.checkEdits(nullptr);
  data.tickets[1].customer = "also not marked";
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_NE(kv.getString(AppData::kTicketsKey), listText(data.tickets))
      << "an ordinary save compares only the jobs marked as edited";
  data.flush();
  EXPECT_EQ(kv.getString(AppData::kTicketsKey), listText(data.tickets));
  EXPECT_EQ(untracked.size(), 1);
}

// The default report of the checking mode stops the program, naming the job.
TEST(JobRowsDeathTest, TheCheckingModeStopsAtAnUnmarkedEdit) {
  const auto run = [] {
    qputenv("VELMORA_CHECK_EDITS", "1");
    MemoryKvStore kv;
    AppData data;
    data.load(kv);
    data.tickets << job("A");
    data.tickets[0].id = "job-a";
    data.saveLocalOnly();
    data.tickets[0].customer = "B";
    data.saveLocalOnly();
  };
  EXPECT_DEATH(run(), "job-a");
}

// One job with a number literal too large for a double, or a row that is no job at all, no
// longer hides the others: the first reads with the number's fall-back, the second is kept
// under a backup key.
TEST(JobRows, OneDamagedJobDoesNotHideTheOthers) {
  TempStore t;
  const QString ok1 = QString::fromStdString(encodeTicket(job("First")));
  const QString ok2 = QString::fromStdString(encodeTicket(job("Third")));
  ASSERT_TRUE(t.store->setString(
      AppData::kTicketsKey, "[" + ok1 +
                                R"(,{"customer": "Second", "invoiceNo": -9223372036854775809})" +
                                "," + ok2 + "]"));
  AppData data;
  data.load(*t.store);
  ASSERT_EQ(customers(data.tickets), QStringList({"First", "Second", "Third"}));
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

// Amounts no paper can print (not finite, or beyond $999,999,999.99) set their job aside as a
// damaged row, kept byte for byte; it is never saved back with 0 in their place.
TEST(JobRows, JobsWithAmountsBeyondWhatPrintsAreSetAside) {
  TempStore t;
  const Ticket ok = job("Kept");
  const QByteArray bad[] = {
      R"({"id":"pay","customer":"Huge payment","payments":[{"m":"Cash","a":1e308}]})",
      R"({"id":"nan","customer":"Not a number","discount":"NaN"})",
      R"({"id":"inf","customer":"Beyond a double","lines":[{"kind":"part","qty":1e999}]})",
  };
  KvRows rows;
  rows.order = {ok.id, "pay", "nan", "inf"};
  rows.texts.insert(ok.id, QByteArray::fromStdString(encodeTicket(ok)));
  rows.texts.insert("pay", bad[0]);
  rows.texts.insert("nan", bad[1]);
  rows.texts.insert("inf", bad[2]);
  ASSERT_TRUE(t.store->setMany({{AppData::kTicketsKey, KvValue(rows)}}));

  AppData data;
  data.load(*t.store);
  EXPECT_EQ(customers(data.tickets), QStringList({"Kept"}));
  ASSERT_EQ(data.saveLocalOnly(), "");
  ASSERT_EQ(data.backupKeys().size(), 1);
  EXPECT_EQ(t.store->getUtf8(data.backupKeys()[0]),
            QByteArray("[" + bad[0] + "," + bad[1] + "," + bad[2] + "]"));
  EXPECT_EQ(customers(reloaded(t)), QStringList({"Kept"}));
}

// Two stored jobs with one id (rows "X" and "X#1", as a save writes them): the one stored under
// the id keeps it (the cloud knows it by it), the other gets a fresh id, both open, and the new
// id is stored, so the next start finds the same two jobs.
TEST(JobRows, AJobWhoseIdRepeatsAnothersGetsAFreshOneThatIsKept) {
  testApp();  // the save it schedules runs on a timer
  for (const bool ownerFirst : {true, false}) {
    TempStore t;
    Ticket first = job("Owner"), second = job("Repeat");
    second.id = first.id;
    const QString x = first.id;
    KvRows rows;
    rows.order = ownerFirst ? QStringList{x, x + "#1"} : QStringList{x + "#1", x};
    rows.texts.insert(x, QByteArray::fromStdString(encodeTicket(first)));
    rows.texts.insert(x + "#1", QByteArray::fromStdString(encodeTicket(second)));
    ASSERT_TRUE(t.store->setMany({{AppData::kTicketsKey, KvValue(rows)}}));

    QString fresh;
    {
      AppData data;
      data.load(*t.store);
      ASSERT_EQ(data.tickets.size(), 2);
      ASSERT_TRUE(data.find(x));
      EXPECT_EQ(data.find(x)->customer, "Owner");
      const Ticket& other = data.tickets[ownerFirst ? 1 : 0];
      EXPECT_EQ(other.customer, "Repeat");
      fresh = other.id;
      EXPECT_NE(fresh, x);
      EXPECT_EQ(data.find(fresh)->customer, "Repeat");
      EXPECT_TRUE(data.savePending());  // the fresh id is stored without waiting for an edit
      ASSERT_EQ(data.saveLocalOnly(), "");
    }
    const QList<Ticket> again = reloaded(t);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(customers(again),
              ownerFirst ? QStringList({"Owner", "Repeat"}) : QStringList({"Repeat", "Owner"}));
    EXPECT_EQ(again[ownerFirst ? 0 : 1].id, x);
    EXPECT_EQ(again[ownerFirst ? 1 : 0].id, fresh);
    EXPECT_EQ(t.store->getRows(AppData::kTicketsKey)->size(), 2);  // the "#1" row is gone
  }
}

}  // namespace

// Jobs that cannot be read are told by what their text still shows (number, customer, why),
// whether they are met with the first screen or in the history read after it; their text stays
// in the backup byte for byte.
TEST(JobRows, UnreadableJobsAreToldByNumberCustomerAndCause) {
  testApp();
  TempStore t;
  const Ticket ok = job("Kept");
  const struct {
    const char* key;
    const char* tag;  // the first screen reads "stage:writeup", the history the rest
    QByteArray text;
    const char* number;
    const char* customer;
    const char* reason;
  } bad[] = {
      {"price", "stage:writeup",
       R"({"id":"price","customer":"Ann Smith","ro":" 1042 ","lines":[{"kind":"part","price":1e12}]})",
       "RO 1042", "Ann Smith", "a price out of range"},
      {"hours", "history",
       R"({"id":"hours","customer":"Bo Chen","recs":[{"job":"Brakes","hours":"nan"}],"workOrder":5007})",
       "WO 5007", "Bo Chen", "hours out of range"},
      {"discount", "history", R"({"id":"discount","customer":"Cy","discount":1e999})", "", "Cy",
       "a discount out of range"},
      {"kind", "history", R"({"id":"kind","ro":"77","customer":5})", "RO 77", "",
       "an unreadable \"customer\""},
      {"cut", "history", R"({"id":"cut","customer":"Di Ames","ro":"9", "lines":[{"pri)", "RO 9",
       "Di Ames", "damaged text"},

      // Two bad bytes before the number and the customer, which are whole further on.
      {"bytes", "history", "{\"id\":\"by\x01\x02\",\"customer\":\"Ed Orr\",\"ro\":\"5012\"}", "RO 5012",
       "Ed Orr", "damaged text"},
  };
  KvRows rows;
  rows.order = {ok.id};
  rows.texts.insert(ok.id, QByteArray::fromStdString(encodeTicket(ok)));
  rows.tags.insert(ok.id, "stage:writeup");
  for (const auto& b : bad) {
    rows.order << b.key;
    rows.texts.insert(b.key, b.text);
    rows.tags.insert(b.key, b.tag);
  }
  ASSERT_TRUE(t.store->setMany({{AppData::kTicketsKey, KvValue(rows)}}));

  AppData data;
  data.loadFirstScreen(*t.store, 40);
  data.waitForHistory();
  EXPECT_EQ(customers(data.tickets), QStringList({"Kept"}));
  const QList<UnreadableJob>& told = data.unreadableJobs();
  ASSERT_EQ(told.size(), std::size(bad));
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(bad[i].key);
    EXPECT_EQ(told[qsizetype(i)].text, bad[i].text);
    EXPECT_EQ(told[qsizetype(i)].number, bad[i].number);
    EXPECT_EQ(told[qsizetype(i)].customer, bad[i].customer);
    EXPECT_EQ(told[qsizetype(i)].reason, bad[i].reason);
  }
  // Kept in the backups as stored.
  ASSERT_EQ(data.saveLocalOnly(), "");
  QByteArray kept;
  for (const QString& key : data.backupKeys()) kept += t.store->getUtf8(key).value_or("");
  for (const auto& b : bad) EXPECT_TRUE(kept.contains(b.text)) << b.key;
}
