// Recoveries cut short by a crash, and stores that cannot be opened: the next start finishes the
// recovery with every job the damaged file yields, and a start that fails names its real cause.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QStorageInfo>
#include <cstdlib>

#include "store_support.h"

namespace {

using Step = SqliteKvStore::RecoveryStep;

QByteArray firstPageDamaged(QByteArray b) {
  for (int i = 0; i < 4096; ++i) b[i] = char(0xA5);
  return b;
}

QByteArray scribbledAtAThird(QByteArray b) {
  const qsizetype at = b.size() / 3;
  for (qsizetype i = 0; i < 200'000 && at + i < b.size(); ++i) b[at + i] = char((i * 7919) & 0xff);
  return b;
}

QStringList copiesIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.damaged-*.sqlite")}, QDir::Files);
}

// Opens the store at `path` (recovering from `copy`, when given) in a child process that dies
// (SIGKILL, as a power cut ends it) when a recovery reaches `step`. True when it died there.
bool openAndDieAt(const QString& path, Step step, const QString& copy = {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    SqliteKvStore::setRecoveryStepHook([step](Step reached) {
      if (reached == step) ::raise(SIGKILL);
    });
    SqliteKvStore::open(path, copy);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A small file system of its own (root only), so that it can be filled up.
struct SmallDisk {
  QTemporaryDir dir;
  QString folder = dir.filePath(QStringLiteral("velmora"));
  bool mounted = false;

  explicit SmallDisk(int megabytes) {
    QDir().mkpath(folder);
    const QByteArray f = QFile::encodeName(folder);
    mounted =
        geteuid() == 0 && std::system(("mount -t tmpfs -o size=" + QByteArray::number(megabytes) +
                                       "m tmpfs '" + f + "' 2>/dev/null")
                                          .constData()) == 0;
  }
  ~SmallDisk() {
    if (mounted) std::system(("umount -l '" + QFile::encodeName(folder) + "'").constData());
  }
  QString store() const { return folder + QStringLiteral("/velmora_store.sqlite"); }
  // Fills the disk to its last byte.
  void fill() {
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    for (const qsizetype block : {qsizetype(65536), qsizetype(512), qsizetype(1)}) {
      const QByteArray zeros(block, '\0');
      while (filler.write(zeros) == block && filler.flush()) {
      }
      filler.close();
      ASSERT_TRUE(filler.open(QIODevice::Append));
    }
    ASSERT_LT(QStorageInfo(folder).bytesAvailable(), SqliteKvStore::kLeastRoom);
  }
  void makeRoom() { QFile::remove(folder + QStringLiteral("/filler")); }
};

}  // namespace

// Killed after putting the damaged file aside, halfway through writing the fresh one, or with the
// fresh one whole but not yet in place: the next start finishes the recovery, with every job an
// uninterrupted recovery of the same file yields, keeps the damaged bytes and leaves no leftover.
TEST(InterruptedRecovery, IsFinishedAtTheNextStartWithEveryJob) {
  testApp();
  QTemporaryDir source;
  makeStore(source.filePath(QStringLiteral("velmora_store.sqlite")), 400);
  const QByteArray damaged =
      firstPageDamaged(bytesOf(source.filePath(QStringLiteral("velmora_store.sqlite"))));

  QStringList whole;  // what an uninterrupted recovery gives
  {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
    writeBytes(path, damaged);
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store && opened.salvaged);
    EXPECT_FALSE(opened.salvaged->resumed);
    whole = customers(*opened.store);
    ASSERT_GE(whole.size(), 300);
  }

  for (const Step step : {Step::SetAside, Step::Writing, Step::BeforeRename}) {
    SCOPED_TRACE(int(step));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
    writeBytes(path, damaged);
    ASSERT_TRUE(openAndDieAt(path, step));
    EXPECT_FALSE(QFileInfo::exists(path));  // the state a crash leaves
    ASSERT_EQ(copiesIn(dir.path()).size(), 1);

    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    ASSERT_TRUE(opened.salvaged);
    EXPECT_TRUE(opened.salvaged->ok);
    EXPECT_TRUE(opened.salvaged->resumed);  // what tells the user
    EXPECT_EQ(customers(*opened.store), whole);
    const QStringList copies = copiesIn(dir.path());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(QDir::toNativeSeparators(dir.filePath(copies[0])), opened.salvaged->kept);
    EXPECT_EQ(bytesOf(dir.filePath(copies[0])), damaged);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".recovered")));

    // Killed again before the user was told: the next start tells it. Once told, a later start
    // opens the store as it is.
    opened.store.reset();
    auto again = SqliteKvStore::open(path);
    ASSERT_TRUE(again.store && again.salvaged);
    EXPECT_TRUE(again.salvaged->ok && again.salvaged->earlier);
    EXPECT_EQ(again.salvaged->kept, opened.salvaged->kept);
    EXPECT_EQ(again.salvaged->rows, opened.salvaged->rows);
    again.store->recoveryTold();
    again.store.reset();
    auto told = SqliteKvStore::open(path);
    ASSERT_TRUE(told.store);
    EXPECT_FALSE(told.salvaged);
  }
}

// A store without jobs beside a damaged copy that holds some, as an older build's crash left it:
// the copy is found with its jobs. Recovering from it keeps the jobless store aside unchanged and
// brings back every job the copy yields; the copy is never offered again, not even when the
// store is emptied later. Cut short at any step, the next start finishes it.
TEST(StrandedCopy, IsOfferedRecoveredOnceAndSurvivesACrash) {
  testApp();
  QTemporaryDir source;
  const QString sourcePath = source.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(sourcePath, 300);
  const QByteArray damaged = scribbledAtAThird(bytesOf(sourcePath));
  QStringList whole;  // what a recovery of the damaged file gives
  {
    writeBytes(sourcePath, damaged);
    ASSERT_TRUE(SqliteKvStore::salvage(sourcePath).ok);
    auto opened = SqliteKvStore::open(sourcePath);
    ASSERT_TRUE(opened.store);
    whole = customers(*opened.store);
    ASSERT_GE(whole.size(), 100);
  }
  struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
    QString copy = dir.filePath(QStringLiteral("velmora_store.damaged-2026-03-02-101500.sqlite"));
    QByteArray jobless;
  };
  auto stranded = [&damaged](Folder& f) {
    makeStore(f.path, 0);
    f.jobless = bytesOf(f.path);
    writeBytes(f.copy, damaged);
  };

  Folder f;
  stranded(f);
  {
    auto opened = SqliteKvStore::open(f.path);
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.salvaged);
    const auto found = opened.store->strandedCopy(AppData::kTicketsKey);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kept, f.copy);
    EXPECT_EQ(found->rows, whole.size());
    EXPECT_EQ(found->setAside, QDateTime(QDate(2026, 3, 2), QTime(10, 15)));
    EXPECT_FALSE(opened.store->strandedCopy(QStringLiteral("no_such_list")));
  }
  // Only a damaged copy of this store is taken; the store stays as it was.
  {
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("velmora_store.damaged-x.sqlite"));
    writeBytes(other, damaged);
    auto opened = SqliteKvStore::open(f.path, other);
    ASSERT_TRUE(opened.store && opened.salvaged);
    EXPECT_FALSE(opened.salvaged->ok);
    EXPECT_TRUE(customers(*opened.store).isEmpty());
  }
  EXPECT_EQ(bytesOf(f.path), f.jobless);
  {
    auto opened = SqliteKvStore::open(f.path, f.copy);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    ASSERT_TRUE(opened.salvaged && opened.salvaged->ok);
    EXPECT_TRUE(opened.salvaged->fromCopy);
    EXPECT_EQ(customers(*opened.store), whole);
    EXPECT_EQ(bytesOf(opened.salvaged->replaced), f.jobless);
    EXPECT_TRUE(opened.salvaged->replaced.contains(QStringLiteral("velmora_store.replaced-")));
    EXPECT_EQ(bytesOf(f.copy), damaged);
    EXPECT_FALSE(opened.store->strandedCopy(AppData::kTicketsKey));
    opened.store->recoveryTold();
    // Emptied on purpose: the copy it came from is not offered again.
    AppData data;
    data.load(*opened.store);
    data.tickets.clear();
    ASSERT_EQ(data.saveLocalOnly(), "");
    EXPECT_TRUE(customers(*opened.store).isEmpty());
    EXPECT_FALSE(opened.store->strandedCopy(AppData::kTicketsKey));
  }

  for (const Step step : {Step::SetAside, Step::Writing, Step::BeforeRename}) {
    SCOPED_TRACE(int(step));
    Folder g;
    stranded(g);
    ASSERT_TRUE(openAndDieAt(g.path, step, g.copy));
    auto opened = SqliteKvStore::open(g.path);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    ASSERT_TRUE(opened.salvaged && opened.salvaged->ok);
    // Finished, it is still told as a recovery from the copy, naming the store it replaced,
    // whose jobs are still to join.
    EXPECT_TRUE(opened.salvaged->fromCopy);
    EXPECT_TRUE(opened.salvaged->joinWaiting);
    EXPECT_TRUE(opened.salvaged->replaced.contains(QStringLiteral("velmora_store.replaced-")))
        << opened.salvaged->replaced.toStdString();
    EXPECT_FALSE(QFileInfo::exists(SqliteKvStore::replacingMarkOf(g.path)));
    EXPECT_EQ(customers(*opened.store), whole);
    EXPECT_FALSE(opened.store->strandedCopy(AppData::kTicketsKey));
    EXPECT_EQ(bytesOf(g.copy), damaged);
    const QStringList replaced =
        QDir(g.dir.path()).entryList({QStringLiteral("*.replaced-*.sqlite")}, QDir::Files);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(bytesOf(g.dir.filePath(replaced[0])), g.jobless);
  }
}

// The leftovers an older recovery left after a crash: the damaged copy and an empty fresh file,
// with no store. The start recovers from the copy instead of opening empty.
TEST(InterruptedRecovery, LeftoversOfAnEarlierCrashAreRecoveredNotOpenedEmpty) {
  testApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(path, 400);
  const QByteArray damaged = scribbledAtAThird(bytesOf(path));
  ASSERT_TRUE(QFile::remove(path));
  writeBytes(dir.filePath(QStringLiteral("velmora_store.damaged-2026-03-02-101500.sqlite")),
             damaged);
  writeBytes(path + QStringLiteral(".recovered"), {});

  auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store) << opened.error.toStdString();
  ASSERT_TRUE(opened.salvaged && opened.salvaged->ok && opened.salvaged->resumed);
  EXPECT_GE(customers(*opened.store).size(), 100);
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".recovered")));
}

// A store on a full disk, intact or damaged: the start says the disk is full, how much room it
// needs and what to free, never blames permissions or quotes SQLite, and leaves the file as it
// was; once there is room, the same store opens with its jobs.
TEST(StartFailure, AFullDiskIsNamedAndTheStoreOpensOnceThereIsRoom) {
  testApp();
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "intact");
    SmallDisk disk(8);
    if (!disk.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    makeStore(disk.store(), 300);
    if (damage) writeBytes(disk.store(), firstPageDamaged(bytesOf(disk.store())));
    const QByteArray before = bytesOf(disk.store());
    disk.fill();

    const auto full = SqliteKvStore::open(disk.store());
    EXPECT_FALSE(full.store);
    EXPECT_EQ(full.problem, KvProblem::DiskFull);
    EXPECT_TRUE(full.error.startsWith("The disk is full. ")) << full.error.toStdString();
    EXPECT_TRUE(full.error.contains(QDir::toNativeSeparators(disk.folder)));
    EXPECT_TRUE(full.error.contains("Free at least ")) << full.error.toStdString();
    EXPECT_TRUE(full.error.contains("Then press Try again."));
    EXPECT_EQ(full.error.contains("to recover it"), damage) << full.error.toStdString();
    for (const char* never : {"writable", "database", "disk is full)", "SQL"})
      EXPECT_FALSE(full.error.contains(never)) << never;
    EXPECT_EQ(bytesOf(disk.store()), before);
    EXPECT_TRUE(copiesIn(disk.folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(disk.store() + QStringLiteral(".recovered")));

    disk.makeRoom();
    auto opened = SqliteKvStore::open(disk.store());
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    EXPECT_EQ(opened.salvaged.has_value(), damage);
    EXPECT_GE(customers(*opened.store).size(), damage ? 200 : 300);
  }
}

// Damage found while the program runs, on a full disk: the recovery waits for room with the
// damaged file back in place, and saves meanwhile report a full disk, not damage.
TEST(StartFailure, ARecoveryOnAFullDiskWaitsForRoomAndSavesSaySo) {
  testApp();
  SmallDisk disk(8);
  if (!disk.mounted) GTEST_SKIP() << "no small file system can be mounted here";
  makeStore(disk.store(), 300);
  const QByteArray damaged = scribbledAtAThird(bytesOf(disk.store()));
  writeBytes(disk.store(), damaged);
  auto opened = SqliteKvStore::open(disk.store());
  ASSERT_TRUE(opened.store) << opened.error.toStdString();
  ASSERT_FALSE(SqliteKvStore::intact(disk.store()));
  AppData data;
  data.load(*opened.store);
  disk.fill();

  const SqliteKvStore::Salvage s = opened.store->rescue();
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.problem, KvProblem::DiskFull);
  EXPECT_GE(s.needed, qint64(damaged.size()));
  EXPECT_EQ(opened.store->recoveryWaitingFor(), KvProblem::DiskFull);
  EXPECT_EQ(bytesOf(disk.store()), damaged);
  EXPECT_TRUE(copiesIn(disk.folder).isEmpty());

  Ticket typed;
  typed.customer = QStringLiteral("Typed while full");
  data.tickets.prepend(typed);
  EXPECT_FALSE(QCoro::waitFor(data.saveNow()).isEmpty());
  EXPECT_EQ(data.saveProblem(), KvProblem::DiskFull);
  EXPECT_TRUE(data.saveTroubleText().contains("The disk is full. Free some space"))
      << data.saveTroubleText().toStdString();

  disk.makeRoom();
  const SqliteKvStore::Salvage later = opened.store->rescue();
  ASSERT_TRUE(later.ok) << later.error.toStdString();
  EXPECT_EQ(opened.store->recoveryWaitingFor(), KvProblem::None);
  data.adoptRecoveredStore();
  EXPECT_EQ(QCoro::waitFor(data.saveNow()), "");
  EXPECT_TRUE(customers(*opened.store).contains("Typed while full"));
}

// A store file another program holds locked is named as such.
TEST(StartFailure, AFileAnotherProgramLocksIsNamed) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
  makeStore(path, 1);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  const auto opened = SqliteKvStore::open(path);
  sqlite3_close(other);
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.problem, KvProblem::Locked);
  EXPECT_TRUE(opened.error.startsWith("Another program is using Velmora's data file"))
      << opened.error.toStdString();
}
