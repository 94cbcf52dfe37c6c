// Saves that fail (a full disk, a folder that cannot be written) and damaged store files:
// nothing held in the program is dropped, and the user is told what happened.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <cstdlib>
#include <functional>

#include "app/records/data.h"
#include "platform/clients/memory_kv_store.h"
#include "store_support.h"

namespace {

Ticket job(const QString& customer, qsizetype noteSize = 0) {
  Ticket t;
  t.customer = customer;
  t.inspectNote = QString(noteSize, QLatin1Char('n'));
  return t;
}

QString run(QCoro::Task<QString> task) { return QCoro::waitFor(std::move(task)); }

}  // namespace

// An edit whose save failed stays due: the banner's text says what and why, saves are tried
// again on a timer, quitting tries once more, and the first save that succeeds writes it.
TEST(SaveFailure, EditsStayDueAreRetriedAndWrittenOnceTheDiskHasRoom) {
  testApp();
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  auto* timer = new ManualTimer;
  data.setSaveTimer(std::unique_ptr<SaveTimer>(timer));
  QSignalSpy told(data.events(), &AppDataEvents::saveStateChanged);

  kv.failWrites = true;
  kv.problem = KvProblem::DiskFull;
  kv.failure = QStringLiteral("Could not save: database or disk is full");
  data.tickets.prepend(job(QStringLiteral("Concern typed on a full disk")));
  data.save();
  timer->expire();
  EXPECT_TRUE(data.saveFailing());
  EXPECT_EQ(data.saveProblem(), KvProblem::DiskFull);
  EXPECT_EQ(data.unsavedJobs(), 1);
  EXPECT_EQ(data.saveTroubleText(),
            "Changes to 1 job are not saved. The disk is full. Free some space: Velmora keeps "
            "trying.");
  EXPECT_EQ(data.saveTroubleText(true),
            "Changes to 1 job are not saved. The disk is full. Free some space, then try again.");
  EXPECT_GE(told.size(), 1);
  EXPECT_TRUE(timer->isActive());  // tried again on a timer
  EXPECT_EQ(timer->lastMs, AppData::kRetryMs);

  // A second job while it still fails: both are counted, and quitting cannot store them.
  data.tickets.prepend(job(QStringLiteral("Warranty story only")));
  data.save();
  timer->expire();
  EXPECT_EQ(data.unsavedJobs(), 2);
  EXPECT_FALSE(data.flush());
  EXPECT_TRUE(customers(kv).isEmpty());

  // Room again: the retry writes both, and the banner goes.
  kv.failWrites = false;
  const qsizetype before = told.size();
  ASSERT_TRUE(timer->isActive());
  timer->expire();
  EXPECT_FALSE(data.saveFailing());
  EXPECT_EQ(data.saveTroubleText(), "");
  EXPECT_EQ(told.size(), before + 1);
  EXPECT_EQ(customers(kv), QStringList({"Warranty story only", "Concern typed on a full disk"}));
}

// The fault that lost edits at quit: after a failed save with no edit since, quitting wrote
// nothing because no save was pending.
TEST(SaveFailure, QuittingWritesWhatAFailedSaveLeftEvenWithNothingPending) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  auto* timer = new ManualTimer;
  data.setSaveTimer(std::unique_ptr<SaveTimer>(timer));
  kv.failWrites = true;
  data.tickets.prepend(job(QStringLiteral("Kept at quit")));
  EXPECT_FALSE(run(data.saveNow()).isEmpty());
  kv.failWrites = false;
  timer->stop();  // the retry has not come yet
  EXPECT_TRUE(data.flush());
  EXPECT_FALSE(data.saveFailing());
  EXPECT_EQ(customers(kv), QStringList({"Kept at quit"}));
}

// A real SQLite file that cannot grow fails as a full disk does, and loses nothing.
TEST(SaveFailure, SqliteFileThatCannotGrowKeepsEveryEditForLater) {
  testApp();
  TempStore t;
  AppData data;
  data.load(*t.store);
  data.tickets.append(job(QStringLiteral("Saved before"), 100));
  ASSERT_EQ(run(data.saveNow()), "");
  t.store->limitGrowth(0);
  data.tickets.prepend(job(QStringLiteral("Big concern"), 400'000));
  data.job(data.tickets.last().id)->customer = QStringLiteral("Edited while full");
  EXPECT_FALSE(run(data.saveNow()).isEmpty());
  EXPECT_EQ(data.saveProblem(), KvProblem::DiskFull);
  EXPECT_TRUE(
      data.saveTroubleText().startsWith("Changes to 2 jobs are not saved. The disk is full."));
  t.store->limitGrowth(-1);
  EXPECT_TRUE(data.flush());
  t.reopen();
  EXPECT_EQ(customers(*t.store), QStringList({"Big concern", "Edited while full"}));
}

// Each kind of damage: the damaged bytes are kept under a dated name, the readable jobs come
// back, and what the user is told names the copy.
TEST(DamagedStore, IsKeptRecoveredAndReadAgain) {
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
    int atLeast;  // jobs that must come back of 400
    bool opens;   // SQLite still opens it (the damage is found by the check)
  };
  const Case cases[] = {
      {"bytes scribbled at a third",
       [](QByteArray b) {
         const qsizetype at = b.size() / 3;
         for (qsizetype i = 0; i < 200'000 && at + i < b.size(); ++i)
           b[at + i] = char((i * 7919) & 0xff);
         return b;
       },
       150, true},
      {"first page damaged",
       [](QByteArray b) {
         for (int i = 0; i < 4096; ++i) b[i] = char(0xA5);
         return b;
       },
       300, false},
      {"cut in half", [](QByteArray b) { return b.left(b.size() / 2); }, 100, true},
  };
  testApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora/velmora_store.sqlite"));
    makeStore(path, 400);
    const QByteArray damaged = c.damage(bytesOf(path));
    writeBytes(path, damaged);

    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    SqliteKvStore::Salvage s;
    if (opened.salvaged) {
      s = *opened.salvaged;
    } else {
      QString detail;
      EXPECT_FALSE(SqliteKvStore::intact(path, &detail));
      AppData data;
      data.load(*opened.store);
      s = opened.store->rescue();
    }
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_FALSE(s.whole);
    EXPECT_TRUE(s.kept.contains(QStringLiteral("velmora_store.damaged-")));
    EXPECT_EQ(bytesOf(s.kept), damaged);  // byte for byte
    EXPECT_TRUE(SqliteKvStore::intact(path));

    AppData data;
    data.load(*opened.store);
    EXPECT_GE(data.tickets.size(), c.atLeast);
    RecordProperty(c.name, int(data.tickets.size()));
    EXPECT_LE(data.tickets.size(), 400);
    // The recovered file takes saves again.
    data.tickets.prepend(job(QStringLiteral("After the rescue")));
    EXPECT_EQ(data.saveLocalOnly(), "");
  }
}

// A store damaged while the program runs: the jobs the program holds are all written to the
// recovered file, and the stored jobs it had not read join them.
TEST(DamagedStore, RecoveryKeepsTheJobsHeldAndAddsTheOnesOnlyTheFileHad) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("store.sqlite"));
  makeStore(path, 300);
  auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store);
  AppData data;
  data.load(*opened.store);
  // What the program held from a partial read: the first 100 jobs, one of them edited.
  data.tickets = data.tickets.mid(0, 100);
  data.tickets[5].customer = QStringLiteral("Edited after the damage");
  data.tickets.prepend(job(QStringLiteral("New this session")));
  const SqliteKvStore::Salvage s = opened.store->rescue();
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(data.adoptRecoveredStore(), 200);
  ASSERT_EQ(data.saveLocalOnly(), "");
  AppData again;
  again.load(*opened.store);
  ASSERT_EQ(again.tickets.size(), 301);
  EXPECT_EQ(again.tickets[0].customer, "New this session");
  EXPECT_EQ(again.tickets[6].customer, "Edited after the damage");
  EXPECT_EQ(again.shop.name, "Damaged Motors");
}

// A data folder that cannot be written is named, with what to do.
TEST(DamagedStore, ReadOnlyFolderIsNamedWithTheNextStep) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("velmora"));
  makeStore(folder + QStringLiteral("/velmora_store.sqlite"), 1);
  // Root writes past permissions: a read-only mount of the folder stops it.
  const QByteArray f = QFile::encodeName(folder);
  const bool mounted = geteuid() == 0 && std::system(("mount --bind '" + f + "' '" + f +
                                                      "' && mount -o remount,bind,ro '" + f +
                                                      "' '" + f + "' 2>/dev/null")
                                                         .constData()) == 0;
  if (geteuid() == 0 && !mounted) GTEST_SKIP() << "no read-only mount here";
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const auto opened = SqliteKvStore::open(folder + QStringLiteral("/velmora_store.sqlite"));
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (mounted) std::system(("umount '" + f + "'").constData());
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.problem, KvProblem::ReadOnly);
  EXPECT_TRUE(opened.error.contains(QDir::toNativeSeparators(folder)));
  EXPECT_TRUE(opened.error.contains(QStringLiteral("Make the folder writable")));
}

// The folder can be written, the store file in it cannot: the start names the file, not the
// folder.
TEST(DamagedStore, ReadOnlyFileIsNamedNotItsFolder) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora/velmora_store.sqlite"));
  makeStore(path, 1);
  // Root writes past permissions: a read-only mount of the file alone stops it.
  const QByteArray f = QFile::encodeName(path);
  const bool mounted = geteuid() == 0 && std::system(("mount --bind '" + f + "' '" + f +
                                                      "' && mount -o remount,bind,ro '" + f +
                                                      "' '" + f + "' 2>/dev/null")
                                                         .constData()) == 0;
  if (geteuid() == 0 && !mounted) GTEST_SKIP() << "no read-only mount here";
  if (!mounted) QFile::setPermissions(path, QFileDevice::ReadOwner);
  const QString file = QDir::toNativeSeparators(path);
  const auto opened = SqliteKvStore::open(path);
  if (mounted) std::system(("umount '" + f + "'").constData());
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.problem, KvProblem::ReadOnly);
  EXPECT_TRUE(opened.error.startsWith("Velmora cannot write to its data file " + file))
      << opened.error.toStdString();
  EXPECT_TRUE(opened.error.contains("Make the file writable"));
  EXPECT_FALSE(opened.error.contains("folder"));
}

// A data file its user made read-only stays so: opening it takes away only what others could do
// with it, and never gives the write permission back.
TEST(DamagedStore, OpeningGivesNoWritePermissionBack) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(path, 1);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
  const auto opened = SqliteKvStore::open(path);
  const QFileDevice::Permissions mode = QFile::permissions(path);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(mode & QFileDevice::Permissions(0x7077), QFileDevice::ReadOwner);
  if (geteuid() != 0) {  // root writes past permissions
    EXPECT_FALSE(opened.store);
    EXPECT_TRUE(opened.error.contains("Make the file writable")) << opened.error.toStdString();
  }
}

// A read-only open leaves SQLite's side files as read-only as the file was: once the user makes
// the file writable, they follow it, and saving works again.
TEST(DamagedStore, SideFilesLeftReadOnlyFollowTheFileWhenItIsWritableAgain) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(path, 1);
  const QString shm = path + QStringLiteral("-shm");
  QFile side(shm);
  ASSERT_TRUE(side.open(QIODevice::WriteOnly));
  side.close();
  QFile::setPermissions(shm, QFileDevice::ReadOwner);
  auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store) << opened.error.toStdString();
  EXPECT_TRUE(QFile::permissions(shm).testFlag(QFileDevice::WriteOwner));
  AppData data;
  data.load(*opened.store);
  data.tickets.prepend(job(QStringLiteral("Saved again")));
  EXPECT_EQ(run(data.saveNow()), "");
  EXPECT_TRUE(customers(*opened.store).contains("Saved again"));
}

// Another program holds the store's write lock: the banner says so in the program's own words,
// with what to do, and never quotes SQLite.
TEST(SaveFailure, AWriteLockAnotherProgramHoldsIsNamedWithWhatToDo) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(path, 1);
  auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store);
  AppData data;
  data.load(*opened.store);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  data.tickets.prepend(job(QStringLiteral("Typed while locked")));
  EXPECT_FALSE(run(data.saveNow()).isEmpty());
  const QString banner = data.saveTroubleText();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(data.saveProblem(), KvProblem::Locked);
  EXPECT_TRUE(banner.contains("Another program is using Velmora's data file in " +
                              QDir::toNativeSeparators(dir.path())))
      << banner.toStdString();
  EXPECT_TRUE(banner.contains("Close that program: Velmora keeps trying.")) << banner.toStdString();
  EXPECT_FALSE(banner.contains("database")) << banner.toStdString();
  EXPECT_EQ(run(data.saveNow()), "");
  EXPECT_TRUE(customers(*opened.store).contains("Typed while locked"));
}
