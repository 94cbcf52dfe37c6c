/*
 * A key–value store kept in one SQLite file in WAL mode, with plain values in the kv table and
 * ordered, tagged lists in the rows table under a blob marker in kv. open() is the entry point: it
 * makes the folder, takes a lock file, runs any recovery, connects, and on failure turns the cause
 * (refined by causeAt) into a user message from startProblemText. setMany applies a batch in one
 * IMMEDIATE transaction; writeRows rewrites only the rows of a list that changed or moved, with
 * positions chosen by placeRows. The per-list cache stored_ is updated from pendingRows_ and
 * pendingTags_ only after COMMIT, so a rollback leaves it as it was. After each commit,
 * walCommitted asks the Checkpointer thread, or the committing connection itself, to copy the log
 * back into the file.
 */
#include "platform/clients/sqlite_kv_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Read and write for the owner only; group and other bits are dropped wherever this mask is
// applied.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Folders also need the owner's execute bit, or their entries could not be reached.
constexpr auto kOwnerOnlyDir = kOwnerOnly | QFileDevice::ExeOwner;

// Leaves `file` to its user alone; a write permission the user took away is not given back.
void ownerOnly(const QString& file) {
  const QFileDevice::Permissions mode = QFile::permissions(file);
  // Masking keeps whichever owner bits were set and drops every group and other bit: a 0644 file
  // becomes 0600, a 0444 file becomes 0400. A file with neither owner bit is skipped.
  if (mode.testAnyFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    QFile::setPermissions(file, mode & kOwnerOnly);
}

// Message of the last failed call on `db`, decoded as UTF-8.
QString text(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Resets a cached statement when the read or write is done with it.
struct Reset {
  // The statement to reset; null makes the destructor do nothing.
  sqlite3_stmt* s;
  ~Reset() {
    if (s) {
      // Resetting and clearing the bindings lets the cached statement be stepped again from the
      // start on its next use.
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  }
};

}  // namespace

// Copies the write-ahead log back into the database file on a thread with a connection of its
// own. A passive copy: it never waits for the store's own connection, which keeps saving
// meanwhile (SQLite lets one writer and one checkpoint run at once on a log).
struct SqliteKvStore::Checkpointer {
  // File path in UTF-8, the form sqlite3_open_v2 takes.
  QByteArray path;
  std::mutex lock;
  // wake tells the worker that a request or stop arrived; idle tells waitIdle callers that a pass
  // ended or the worker is stopping.
  std::condition_variable wake, idle;
  // All three are guarded by lock. wanted is a pending request; running is a checkpoint in
  // progress outside the lock.
  bool wanted = false, running = false, stop = false;
  // Declared last, and members are built in declaration order, so the thread starts only after
  // every other member exists.
  std::thread worker;

  explicit Checkpointer(QByteArray file) : path(std::move(file)), worker([this] { run(); }) {}
  // Setting stop under the lock before notifying means the worker cannot miss it between its
  // predicate check and its wait. join then waits for any checkpoint in progress to end.
  ~Checkpointer() {
    {
      std::lock_guard hold(lock);
      stop = true;
    }
    wake.notify_all();
    worker.join();
  }
  // Several requests made before the worker wakes merge into one pass, since wanted is only a
  // flag.
  void request() {
    {
      std::lock_guard hold(lock);
      wanted = true;
    }
    wake.notify_all();
  }
  void waitIdle() {
    std::unique_lock hold(lock);
    // Returns at once when nothing is pending. A request that arrives during a pass makes the
    // caller wait for that next pass too.
    idle.wait(hold, [this] { return !wanted && !running; });
  }
  void run() {
    // The worker's own connection, opened on the first request and kept for later ones.
    sqlite3* db = nullptr;
    std::unique_lock hold(lock);
    for (;;) {
      wake.wait(hold, [this] { return wanted || stop; });
      // A stop wins over a pending request: a requested checkpoint that has not started is
      // dropped.
      if (stop) break;
      // Cleared before the pass, so a request made during the checkpoint schedules another one.
      wanted = false;
      running = true;
      // The lock is released during file work, so request() and waitIdle() callers are not held up
      // by the checkpoint.
      hold.unlock();
      if (!db &&
          sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);  // tried again with the next request
        db = nullptr;
      }
      if (db) {
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // PASSIVE copies only what no reader still needs and never waits on locks. It may leave
        // part of the log for a later pass.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }
      // running is cleared only under the lock, so waitIdle never sees a half-updated state.
      hold.lock();
      running = false;
      idle.notify_all();
    }
    // After stop, a pending request is discarded and idle is signalled, so any waitIdle caller
    // wakes instead of waiting forever.
    wanted = false;
    idle.notify_all();
    hold.unlock();
    sqlite3_close(db);
  }
};

// Called by SQLite after each commit on the store's connection, with the number of pages now in
// the log. With kCheckpointPages = N: below N nothing happens; from N to 4N-1 the background
// thread is asked; from 4N on, the checkpoint runs right here on the committing connection, so the
// log stops growing when the thread falls behind.
int SqliteKvStore::walCommitted(void* self, sqlite3* db, const char*, int pages) {
  auto* store = static_cast<SqliteKvStore*>(self);
  if (pages >= 4 * kCheckpointPages) {
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (pages >= kCheckpointPages) {
    // Created lazily on the first large log, so a store whose log never reaches N pages never
    // starts a thread.
    if (!store->checkpointer_)
      store->checkpointer_ = std::make_unique<Checkpointer>(utf8(store->path_));
    store->checkpointer_->request();
  }
  // Returning SQLITE_OK leaves the commit's result as it was, whatever the checkpoint did.
  return SQLITE_OK;
}

// Caps the file at its current page count plus `pages`. For example, page_count 200 and pages 50
// give max_page_count=250, so writes fail with SQLITE_FULL once 50 more pages are in use. A
// negative `pages` sets the fixed ceiling instead of one relative to the current size.
void SqliteKvStore::limitGrowth(int pages) {
  const std::lock_guard hold(mutex_);
  if (!db_) return;
  sqlite3_stmt* st = nullptr;
  qint64 count = 0;
  // If the count cannot be read it stays 0, and the cap becomes just `pages`.
  if (sqlite3_prepare_v2(db_, "PRAGMA page_count", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    count = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  const QByteArray sql = QByteArrayLiteral("PRAGMA max_page_count=") +
                         QByteArray::number(pages < 0 ? qint64(0xfffffffe) : count + pages);
  exec(sql.constData());
}

// The folder holding the data file, with the platform's separators.
QString SqliteKvStore::location() const {
  return QDir::toNativeSeparators(QFileInfo(path_).absolutePath());
}

void SqliteKvStore::waitForUpkeep() {
  // Holding mutex_ while waiting keeps this store's own commits from requesting new passes
  // meanwhile. A store that never started a Checkpointer returns at once.
  const std::lock_guard hold(mutex_);
  if (checkpointer_) checkpointer_->waitIdle();
}

// The platform's generic data folder, or the home folder when Qt reports none; open() creates the
// subfolder when it is missing.
QString SqliteKvStore::defaultPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  return QDir(folder).filePath(QStringLiteral("velmora/velmora_store.sqlite"));
}

KvProblem SqliteKvStore::problemOfCode(int code) {
  // Masking with 0xff reduces an extended code to its primary code. For example,
  // SQLITE_BUSY_SNAPSHOT is handled as SQLITE_BUSY (Locked), and SQLITE_IOERR_WRITE falls to
  // Other.
  switch (code & 0xff) {
    case SQLITE_OK:
      return KvProblem::None;
    case SQLITE_FULL:
      return KvProblem::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return KvProblem::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return KvProblem::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return KvProblem::Locked;
    default:
      return KvProblem::Other;
  }
}

// Checks the file system to confirm or correct what SQLite reported; Damaged and Locked are kept
// as reported. The checks run in order: an unwritable folder, then an existing but unwritable data
// file, log, shared-memory file or lock file, then free space below kLeastRoom.
KvProblem SqliteKvStore::causeAt(const QString& path, KvProblem reported) {
  if (reported == KvProblem::Damaged || reported == KvProblem::Locked) return reported;
  const QFileInfo file(path);
  QDir folder = file.absoluteDir();
  // The nearest folder that exists is the one a missing folder would be made in.
  while (!folder.exists() && folder.cdUp()) {
  }
  // Here folder is the nearest existing one after the climb, the one a missing folder would be
  // created in.
  if (!QFileInfo(folder.absolutePath()).isWritable()) return KvProblem::ReadOnly;
  for (const char* side : {"", "-wal", "-shm", ".lock"}) {
    const QFileInfo f(path + QLatin1String(side));
    if (f.exists() && !f.isWritable()) return KvProblem::ReadOnly;
  }
  const QStorageInfo disk(folder.absolutePath());
  // An invalid QStorageInfo, such as an unknown volume, is not taken as full.
  if (disk.isValid() && disk.bytesAvailable() < kLeastRoom) return KvProblem::DiskFull;
  // Said to be read-only, yet everything can be written: not a matter of permissions.
  return reported == KvProblem::ReadOnly ? KvProblem::Other : reported;
}

// Same climb and checks as causeAt, but it returns the native path of the first thing that blocks
// writing: the nearest existing folder or one of the four files. It returns empty when all of them
// can be written.
QString SqliteKvStore::unwritablePart(const QString& path) {
  const QFileInfo file(path);
  QDir folder = file.absoluteDir();
  while (!folder.exists() && folder.cdUp()) {
  }
  if (!QFileInfo(folder.absolutePath()).isWritable())
    return QDir::toNativeSeparators(folder.absolutePath());
  for (const char* side : {"", "-wal", "-shm", ".lock"}) {
    const QFileInfo f(file.absoluteFilePath() + QLatin1String(side));
    if (f.exists() && !f.isWritable()) return QDir::toNativeSeparators(f.absoluteFilePath());
  }
  return {};
}

namespace {

// Sizes for messages, in English whatever the user's locale. Values below 10 MiB (10 << 20 =
// 10485760 bytes) get one decimal and larger ones none, so 3500000 bytes reads as 3.3 MB and 50
// MiB as 50 MB.
QString sizeText(qint64 bytes) {
  return QLocale(QLocale::English)
      .formattedDataSize(bytes, bytes < (10 << 20) ? 1 : 0, QLocale::DataSizeTraditionalFormat);
}

// The nearest folder of `path` that exists.
QString existingFolder(const QString& path) {
  QDir folder = QFileInfo(path).absoluteDir();
  // The climb stops at the root, where cdUp fails.
  while (!folder.exists() && folder.cdUp()) {
  }
  return folder.absolutePath();
}

}  // namespace

// Builds the message shown when the store cannot start. `damaged` selects the wording for a failed
// recovery; `needed` is read only for DiskFull.
QString SqliteKvStore::startProblemText(KvProblem problem, const QString& path, qint64 needed,
                                        bool damaged) {
  // The file's own folder, even when it does not exist yet. Only the free-space check uses the
  // nearest existing folder.
  const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
  const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  switch (problem) {
    case KvProblem::DiskFull: {
      const QStorageInfo disk(existingFolder(path));
      // An invalid volume counts as 0 bytes free, and a negative report is clamped to 0.
      const qint64 free = disk.isValid() ? qMax<qint64>(0, disk.bytesAvailable()) : 0;
      const qint64 want = qMax(needed, kLeastRoom);
      QString text = QStringLiteral("The disk is full. ");
      text += damaged ? QStringLiteral(
                            "Velmora found damage in its data file and needs %1 of free space to "
                            "recover it, on the disk that holds its data folder %2. ")
                            .arg(sizeText(want), folder)
                      : QStringLiteral(
                            "Velmora needs %1 of free space to start, on the disk that holds its "
                            "data folder %2. ")
                            .arg(sizeText(want), folder);
      text += QStringLiteral("Free now: %1.").arg(sizeText(free));
      // Asks for the shortfall, but never less than 1 MiB. With want 300 MiB and free 100 MiB it
      // asks for 200 MiB; with 299.5 MiB already free it asks for 1 MiB instead of half a
      // megabyte.
      text += QStringLiteral(
                  "\n\nFree at least %1 there: empty the trash, or move big files such as videos, "
                  "photos and downloads to another disk. Then press Try again.")
                  .arg(sizeText(qMax<qint64>(want - free, 1 << 20)));
      return text;
    }
    case KvProblem::ReadOnly: {
      // The folder, or the file in it that cannot be written, by its own name.
      const QString part = unwritablePart(path);
      // A file is named only when unwritablePart found one. An unwritable folder, or nothing
      // found, falls back to naming the file's own folder.
      if (!part.isEmpty() && !QFileInfo(part).isDir())
        return QStringLiteral(
                   "Velmora cannot write to its data file %1. Make the file writable for your "
                   "user account (or ask whoever looks after this computer), then press Try "
                   "again.")
            .arg(part);
      return QStringLiteral(
                 "Velmora cannot write to its data folder %1. Make the folder writable for your "
                 "user account (or ask whoever looks after this computer), then press Try again.")
          .arg(folder);
    }
    case KvProblem::Locked:
      return QStringLiteral(
                 "Another program is using Velmora's data file %1. Close that program (a backup "
                 "or sync tool, for example), then press Try again.")
          .arg(file);
    case KvProblem::Damaged:
      return QStringLiteral(
                 "Velmora's data file %1 is damaged and could not be recovered. It is kept as it "
                 "is. Press Try again; if this stays, move the file elsewhere to start afresh.")
          .arg(file);
    // Other lands here, as does any problem without a case above.
    default:
      return damaged ? QStringLiteral(
                           "Velmora found damage in its data file %1 and could not recover it. "
                           "The file is kept as it is. Press Try again; if this stays, restart "
                           "the computer.")
                           .arg(file)
                     : QStringLiteral(
                           "Velmora cannot open its data file %1. Press Try again; if this "
                           "stays, restart the computer.")
                           .arg(file);
  }
}

// Creates the folder, takes the lock file, finishes or starts any recovery, then connects. Every
// failure returns an Opened without a store but with a problem and a user message. Success hands
// over the store together with any recovery result.
SqliteKvStore::Opened SqliteKvStore::open(const QString& path, const QString& recoverFrom) {
  Opened out;
  out.path = path;
  const QFileInfo info(path);
  QDir folder = info.absoluteDir();
  // Every failure after the lock check goes through here, so problem is always refined by causeAt
  // and error is always filled by startProblemText.
  auto failed = [&](KvProblem problem, bool damaged = false) {
    out.problem = causeAt(info.absoluteFilePath(), problem);
    if (out.problem == KvProblem::DiskFull && !damaged && info.exists() &&
        !intact(info.absoluteFilePath())) {
      // Stopped before the damage could be found: its recovery is what needs the room.
      damaged = true;
      // The room a recovery needs is the floor plus the data file and its side files. For a 40 MiB
      // file, an 8 MiB log and no shared-memory file (QFileInfo reports size 0), needed is
      // kLeastRoom + 48 MiB.
      out.needed = kLeastRoom + info.size();
      for (const char* side : {"-wal", "-shm"})
        out.needed += QFileInfo(info.absoluteFilePath() + QLatin1String(side)).size();
    }
    out.error = startProblemText(out.problem, path, out.needed, damaged);
    return std::move(out);
  };
  if (!folder.exists()) {
    // mkpath creates every missing level of the path.
    if (!folder.mkpath(QStringLiteral("."))) return failed(KvProblem::ReadOnly);
    // Only the last folder level is restricted; parents made by mkpath keep their default mode.
    QFile::setPermissions(folder.path(), kOwnerOnlyDir);
  }

  std::unique_ptr<SqliteKvStore> s(new SqliteKvStore());
  s->path_ = info.absoluteFilePath();
  // The lock file sits beside the data file and stays held in lock_ for the store's whole life.
  s->lock_ = std::make_unique<QLockFile>(s->path_ + QStringLiteral(".lock"));
  s->lock_->setStaleLockTime(0);  // held for the whole run; a dead holder is found by its id
  // Waits up to 100 ms for the lock.
  if (!s->lock_->tryLock(100)) {
    // LockFailedError means another process holds the lock. Only that case gets the
    // already-running message, and it skips causeAt.
    out.alreadyRunning = s->lock_->error() == QLockFile::LockFailedError;
    if (!out.alreadyRunning)
      return failed(s->lock_->error() == QLockFile::PermissionError ? KvProblem::ReadOnly
                                                                    : KvProblem::Other);
    out.error = QStringLiteral(
        "Velmora is already running on this computer. Close the other Velmora window, then "
        "press Try again.");
    return out;
  }

  // A store without jobs gives way to what its damaged copy holds, when the user asks.
  if (!recoverFrom.isEmpty()) out.salvaged = recoverCopy(s->path_, recoverFrom);
  // A recovery that a crash cut short is finished before anything else opens the file.
  if (const std::optional<QString> kept = interruptedRecovery(s->path_)) {
    out.salvaged = resume(s->path_, *kept);
    if (!out.salvaged->ok) {
      out.needed = out.salvaged->needed;
      return failed(out.salvaged->problem, true);
    }
  }
  // On failure, connect() leaves its reason in problem_ and error_.
  bool ok = s->connect();
  if (!ok && s->problem_ == KvProblem::Damaged) {
    // Kept aside byte for byte; what can still be read goes on in a fresh file.
    s->disconnect();
    out.salvaged = salvage(s->path_);
    if (!out.salvaged->ok) {
      out.needed = out.salvaged->needed;
      return failed(out.salvaged->problem, true);
    }
    // A second Damaged result is not salvaged again; it fails below like any other problem.
    ok = s->connect();
  }
  if (!ok) {
    // A full disk found while connecting asks only for the floor.
    if (s->problem_ == KvProblem::DiskFull) out.needed = kLeastRoom;
    return failed(s->problem_);
  }
  // A recovery finished by a run that ended before it was told is told now.
  if (!out.salvaged) out.salvaged = s->untoldRecovery();
  out.store = std::move(s);
  return out;
}

// Opens the file and readies the schema. On any failure, problem_ and error_ say why.
bool SqliteKvStore::connect() {
  // Create the file for its user only before SQLite opens it; the log files take its mode.
  if (!QFileInfo::exists(path_)) {
    QFile f(path_);
    // NewOnly fails when the file already exists, so a file that appeared in the meantime is never
    // truncated.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) f.close();
  }
  ownerOnly(path_);
  // SQLite's side files take the file's mode: those a read-only open left follow the file once
  // it can be written again.
  const QFileDevice::Permissions mode = QFile::permissions(path_) & kOwnerOnly;
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side = path_ + QLatin1String(suffix);
    if (mode && QFileInfo::exists(side)) QFile::setPermissions(side, mode);
  }

  const QByteArray p = utf8(path_);
  if (sqlite3_open_v2(p.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // A null handle means SQLite could not even allocate one.
    error_ = db_ ? text(db_) : QStringLiteral("out of memory");
    problem_ = db_ ? problemOfCode(sqlite3_extended_errcode(db_)) : KvProblem::Other;
    return false;
  }
  // Large pages: the job list is one value of megabytes, stored as a chain of pages.
  if (!exec("PRAGMA page_size=65536") || !exec("PRAGMA journal_mode=WAL") ||
      !exec("PRAGMA synchronous=FULL") ||
      !exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value)") ||
      !exec("CREATE TABLE IF NOT EXISTS rows (list TEXT NOT NULL, key TEXT NOT NULL, "
            "pos INTEGER NOT NULL, value TEXT NOT NULL, UNIQUE (list, key))") ||
      !exec("CREATE INDEX IF NOT EXISTS rows_order ON rows (list, pos)") || !addTagColumn())
    return false;
  // A file that is not writable opens, and its first write fails: found here instead.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    error_ = QStringLiteral("attempt to write a readonly database");
    problem_ = KvProblem::ReadOnly;
    return false;
  }
  // Waits up to 2 s on another connection's lock before failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 2000);
  // Replaces SQLite's own copying of the log at commit (see walCommitted).
  sqlite3_wal_hook(db_, &SqliteKvStore::walCommitted, this);
  // In WAL mode the side files exist by now, so they can be restricted too.
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side = path_ + QLatin1String(suffix);
    ownerOnly(side);
  }
  return true;
}

void SqliteKvStore::disconnect() {
  checkpointer_.reset();  // its connection closes before the store's last one
  // Each cached statement is finalized before the close, since sqlite3_close refuses a connection
  // that still has unfinalized statements.
  for (sqlite3_stmt** st : {&get_, &keys_, &put_, &del_, &rows_, &rowPos_, &rowPut_, &rowText_,
                            &rowRetag_, &rowMove_, &rowDel_, &rowsDel_, &tagCounts_, &firstRows_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  // Cached row positions and pending cache updates belong to the closed connection and are dropped
  // with it.
  stored_.clear();
  pendingRows_.clear();
  pendingTags_.clear();
}

SqliteKvStore::~SqliteKvStore() {
  // Taking mutex_ means no reader or writer is in the middle of a statement when the connection
  // goes.
  const std::lock_guard hold(mutex_);
  disconnect();
}

// Runs SQL that returns no rows. On failure, error_ holds SQLite's message and problem_ the mapped
// problem.
bool SqliteKvStore::exec(const char* sql) {
  if (!db_) return noFile();
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error_ = QString::fromUtf8(message ? message : "unknown error");
  problem_ = db_ ? problemOfCode(sqlite3_extended_errcode(db_)) : KvProblem::Other;
  sqlite3_free(message);
  return false;
}

// Declared const so const readers can report it, which means error_ and problem_ are written from
// const methods.
bool SqliteKvStore::noFile() const {
  // A recovery that could neither write a fresh file nor open the old one again.
  error_ = QStringLiteral("The data file could not be opened again.");
  problem_ = KvProblem::Damaged;
  return false;
}

// Prefixes `what` to SQLite's last message. It always returns false, so callers can write return
// fail(...).
bool SqliteKvStore::fail(const QString& what) {
  if (!db_) return noFile();
  error_ = QStringLiteral("%1: %2").arg(what, text(db_));
  problem_ = problemOfCode(sqlite3_extended_errcode(db_));
  return false;
}

// Prepares `sql` once into `cached` and reuses it afterwards; Reset rewinds it after each use, and
// only disconnect finalizes it. A failed prepare leaves `cached` null, so the next call tries
// again.
sqlite3_stmt* SqliteKvStore::prepare(sqlite3_stmt*& cached, const char* sql) const {
  if (!db_) return noFile(), nullptr;
  if (!cached &&
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) != SQLITE_OK) {
    error_ = text(db_);
    problem_ = problemOfCode(sqlite3_extended_errcode(db_));
    cached = nullptr;
  }
  return cached;
}

std::optional<QString> SqliteKvStore::getString(const QString& key) const {
  const std::lock_guard hold(mutex_);
  // getUtf8 locks mutex_ again on the same thread.
  const auto utf8 = getUtf8(key);
  if (!utf8) return std::nullopt;
  return QString::fromUtf8(*utf8);
}

// Leaves the statement on its row only when the value has the wanted storage type, and the caller
// then owns the reset. Any other outcome (no row, another type, an error) is reset here and
// returns null.
sqlite3_stmt* SqliteKvStore::find(const QString& key, int type) const {
  sqlite3_stmt* st = prepare(get_, "SELECT value FROM kv WHERE key = ?1");
  if (!st) return nullptr;
  const QByteArray k = utf8(key);
  // SQLITE_TRANSIENT makes SQLite copy the key, since k is gone before the caller reads the row.
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == type) return st;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return nullptr;
}

std::optional<QByteArray> SqliteKvStore::getUtf8(const QString& key) const {
  const std::lock_guard hold(mutex_);
  sqlite3_stmt* st = find(key, SQLITE_TEXT);
  // A missing key, a value of another type and a list all arrive here; only a list gets past
  // getRows.
  if (!st) {
    // A list kept as rows reads as the array of its rows.
    const auto rows = getRows(key);
    if (!rows) return std::nullopt;
    // Reserves room for two brackets plus each value and one comma, one byte more than needed. Two
    // rows holding {"a":1} and {"b":2} read as [{"a":1},{"b":2}], and an empty list reads as [].
    qsizetype size = 2;
    for (const KvRow& r : *rows) size += r.second.size() + 1;
    QByteArray all;
    all.reserve(size);
    all += '[';
    for (const KvRow& r : *rows) {
      if (all.size() > 1) all += ',';
      all += r.second;
    }
    all += ']';
    return all;
  }
  Reset reset{st};
  // The column pointer stays valid only until the reset, so the bytes are copied before Reset runs
  // at scope end.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  return QByteArray(data, sqlite3_column_bytes(st, 0));
}

std::optional<bool> SqliteKvStore::getBool(const QString& key) const {
  const std::lock_guard hold(mutex_);
  // setMany stores booleans as integers 0 or 1. A text value under the key reads as nullopt.
  sqlite3_stmt* st = find(key, SQLITE_INTEGER);
  if (!st) return std::nullopt;
  Reset reset{st};
  return sqlite3_column_int64(st, 0) != 0;
}

// All keys of kv in key order, including the markers of row lists; the rows' own keys are not
// listed.
QStringList SqliteKvStore::keys() const {
  const std::lock_guard hold(mutex_);
  QStringList out;
  sqlite3_stmt* st = prepare(keys_, "SELECT key FROM kv ORDER BY key");
  if (!st) return out;
  Reset reset{st};
  while (sqlite3_step(st) == SQLITE_ROW)
    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                             sqlite3_column_bytes(st, 0));
  return out;
}

// A blob in kv is what marks a key whose list lives in rows, since setMany binds other values as
// text or integer.
bool SqliteKvStore::isRowList(const QString& key) const {
  sqlite3_stmt* st = find(key, SQLITE_BLOB);
  if (!st) return false;
  Reset reset{st};
  return true;
}

std::optional<QList<KvRow>> SqliteKvStore::getRows(const QString& key) const {
  const std::lock_guard hold(mutex_);
  if (!isRowList(key)) return std::nullopt;
  QList<KvRow> out;
  // Rows come back in pos order, with their stored value read as bytes.
  sqlite3_stmt* st = prepare(rows_, "SELECT key, value FROM rows WHERE list = ?1 ORDER BY pos");
  if (!st) return out;
  Reset reset{st};
  const QByteArray k = utf8(key);
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                  sqlite3_column_bytes(st, 0)),
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, 1)),
                           sqlite3_column_bytes(st, 1))});
  return out;
}

// Probes for the column by preparing a query that names it; a prepare error is taken to mean the
// column is missing.
bool SqliteKvStore::addTagColumn() {
  // Stores written before rows had tags gain the column; their rows read as untagged.
  sqlite3_stmt* probe = nullptr;
  const bool has =
      sqlite3_prepare_v2(db_, "SELECT tag FROM rows LIMIT 0", -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!has && !exec("ALTER TABLE rows ADD COLUMN tag TEXT")) return false;
  return exec("CREATE INDEX IF NOT EXISTS rows_tag ON rows (list, tag, pos)");
}

// Returns the row count of each tag in a list and, for each tag other than `rest`, its first
// `perTag` rows by pos, merged back into list order. With tags a (5 rows), b (2) and rest (9) and
// perTag 3, counts holds all three tags, and rows holds a's first 3 and both of b's.
std::optional<KvFirstRows> SqliteKvStore::firstRows(const QString& key, const QString& rest,
                                                    int perTag) const {
  const std::lock_guard hold(mutex_);
  if (!isRowList(key)) return std::nullopt;
  KvFirstRows out;
  const QByteArray list = utf8(key);
  {
    sqlite3_stmt* st =
        prepare(tagCounts_, "SELECT tag, count(*) FROM rows WHERE list = ?1 GROUP BY tag");
    if (!st) return std::nullopt;
    Reset reset{st};
    sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      // One untagged row makes the per-tag view incomplete, so the whole answer becomes nullopt.
      if (sqlite3_column_type(st, 0) == SQLITE_NULL) return std::nullopt;  // an untagged row
      out.counts.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                          sqlite3_column_bytes(st, 0)),
                        sqlite3_column_int64(st, 1));
    }
    if (rc != SQLITE_DONE) return std::nullopt;
  }
  // The inner query numbers each tag's rows by pos; the outer one keeps numbers up to perTag and
  // restores list order.
  sqlite3_stmt* st =
      prepare(firstRows_,
              "SELECT key, value FROM rows WHERE rowid IN (SELECT id FROM (SELECT rowid AS id, "
              "row_number() OVER (PARTITION BY tag ORDER BY pos) AS n FROM rows "
              "WHERE list = ?1 AND tag <> ?2) WHERE n <= ?3) ORDER BY pos");
  if (!st) return std::nullopt;
  Reset reset{st};
  const QByteArray skip = utf8(rest);
  sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 2, skip.constData(), int(skip.size()), SQLITE_STATIC);
  sqlite3_bind_int(st, 3, perTag);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    out.rows.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                       sqlite3_column_bytes(st, 0)),
                     QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, 1)),
                                sqlite3_column_bytes(st, 1))});
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

// Returns a reader that opens its own read-only connection on each call, so it can run on another
// thread without mutex_. It captures the path and key as bytes and reads no member of the store
// while running. Under WAL it reads a consistent snapshot while the store keeps writing.
KvRowReader SqliteKvStore::rowReader(const QString& key) const {
  return [path = utf8(path_), list = utf8(key)](
             const QSet<QString>& skip,
             const std::atomic_bool* stop) -> std::optional<QList<KvRow>> {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // Finalizes and closes on every return path, including a failed open.
    auto close = qScopeGuard([&] {
      sqlite3_finalize(st);
      sqlite3_close(db);
    });
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT key, value FROM rows WHERE list = ?1 ORDER BY pos", -1, &st,
                           nullptr) != SQLITE_OK)
      return std::nullopt;
    // Set after the prepare, so only stepping waits on locks.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
    QList<KvRow> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      // stop is polled once per row; relaxed order is enough for a flag that only asks to quit.
      if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
      QString rowKey = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                         sqlite3_column_bytes(st, 0));
      QByteArray text;
      // Rows in `skip` keep their key and place but come back with empty text, which saves copying
      // values the caller already has.
      if (!skip.contains(rowKey))
        text = QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, 1)),
                          sqlite3_column_bytes(st, 1));
      out.append({std::move(rowKey), std::move(text)});
    }
    // Any step error, a busy timeout included, gives nullopt instead of a partial list.
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
  };
}

// Returns the cached map of a list from row key to pos, rowid and tag, loading it from rows on
// first use. The pointer points into stored_ and is valid only until stored_ next changes.
SqliteKvStore::StoredRows* SqliteKvStore::storedRows(const QString& list) {
  auto it = stored_.find(list);
  if (it != stored_.end()) return &*it;
  sqlite3_stmt* st = prepare(rowPos_, "SELECT key, pos, rowid, tag FROM rows WHERE list = ?1");
  if (!st) return nullptr;
  Reset reset{st};
  const QByteArray k = utf8(list);
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
  StoredRows found;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    StoredRow row{sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2), std::nullopt};
    if (sqlite3_column_type(st, 3) != SQLITE_NULL)
      row.tag = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)),
                                  sqlite3_column_bytes(st, 3));
    found.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                   sqlite3_column_bytes(st, 0)),
                 std::move(row));
  }
  // A list that was only partly read is not cached.
  if (rc != SQLITE_DONE) return fail(QStringLiteral("Could not read the list")), nullptr;
  return &*stored_.insert(list, std::move(found));
}

namespace {

// Spacing for fresh numbering and for rows placed past either end: 1 << 20 = 1048576. One gap
// holds up to 1048575 new rows added at once, or 20 rows inserted one at a time at the same spot,
// since each insert halves it.
constexpr qint64 kGap = qint64(1) << 20;

// Inserts a new row or rewrites an existing one in place, keeping its rowid. RETURNING yields the
// rowid either way, so the cache can record it.
constexpr const char* kRowPut =
    "INSERT INTO rows (list, key, pos, value, tag) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (list, key) DO UPDATE SET pos = excluded.pos, value = excluded.value, "
    "tag = excluded.tag RETURNING rowid";

// The tag a written row is to carry (none: NULL).
std::optional<QString> tagOf(const KvRows& rows, const QString& rowKey) {
  const auto tag = rows.tags.constFind(rowKey);
  if (tag == rows.tags.cend()) return std::nullopt;
  return *tag;
}

void bindTag(sqlite3_stmt* st, int index, const std::optional<QString>& tag) {
  if (!tag) {
    sqlite3_bind_null(st, index);
    return;
  }
  const QByteArray bytes = utf8(*tag);
  // TRANSIENT, because bytes is destroyed when this function returns, before the statement is
  // stepped.
  sqlite3_bind_text(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Positions for the rows of a list, given each row's stored position in list order (none: a
// new row). The longest run of rows whose stored positions already rise in list order keeps
// them; every other row gets a position between its kept neighbours, so adding a job at the
// front or moving one touches only that row. Returns false when a gap has no room left (the
// caller then numbers every row afresh).
bool placeRows(const std::vector<std::optional<qint64>>& stored, std::vector<qint64>& pos) {
  const size_t n = stored.size();
  std::vector<qint64> old(n);
  std::vector<char> has(n);
  for (size_t i = 0; i < n; ++i) {
    has[i] = stored[i].has_value();
    if (has[i]) old[i] = *stored[i];
  }
  // Longest strictly rising run of stored positions (patience sorting).
  std::vector<size_t> tails;
  std::vector<long> prev(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (!has[i]) continue;
    // lower_bound keeps the run strictly rising: an equal position replaces a tail instead of
    // extending it.
    auto at = std::lower_bound(tails.begin(), tails.end(), old[i],
                               [&](size_t t, qint64 v) { return old[t] < v; });
    if (at != tails.begin()) prev[i] = long(*(at - 1));
    if (at == tails.end())
      tails.push_back(i);
    else
      *at = i;
  }
  // Example: stored [10, 30, none, 20, 40]. The run kept is 10, 20, 40 at indices 0, 3 and 4. The
  // rows at 1 and 2 fall between 10 and 20, so step = (20 - 10) / 3 = 3 and they get 13 and 16,
  // giving [10, 13, 16, 20, 40]; only the row at 1 moves.
  std::vector<char> keep(n);
  for (long i = tails.empty() ? -1 : long(tails.back()); i >= 0; i = prev[size_t(i)])
    keep[size_t(i)] = 1;
  pos.assign(n, 0);
  size_t i = 0;
  std::optional<qint64> before;
  while (i < n) {
    if (keep[i]) {
      pos[i] = old[i];
      before = old[i];
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !keep[j]) ++j;
    const qint64 count = qint64(j - i);
    const std::optional<qint64> after = j < n ? std::optional<qint64>(old[j]) : std::nullopt;
    for (qint64 k = 0; k < count; ++k) {
      qint64 p;
      if (before && after) {
        // Spreads the rows evenly inside the open interval (before, after); a step below 1 means
        // no integers are left between them.
        const qint64 step = (*after - *before) / (count + 1);
        if (step < 1) return false;
        p = *before + step * (k + 1);
      } else if (before) {
        // Refuses near the top of qint64 instead of adding kGap multiples there.
        if (*before > std::numeric_limits<qint64>::max() / 2) return false;
        p = *before + kGap * (k + 1);
      } else if (after) {
        if (*after < std::numeric_limits<qint64>::min() / 2) return false;
        // Numbered downward from the first kept row, so the last new row sits kGap below it.
        p = *after - kGap * (count - k);
      } else {
        // No row was kept at all (only new rows), so numbering starts from kGap.
        p = kGap * (k + 1);
      }
      pos[i + size_t(k)] = p;
    }
    i = j;
  }
  return true;
}

}  // namespace

// Writes one list's rows inside the caller's transaction, deleting stored rows that rows.order no
// longer lists. It compares against a copy of the cached rows; the cache itself changes only after
// COMMIT, through pendingRows_ and pendingTags_.
bool SqliteKvStore::writeRows(const QString& key, const KvRows& rows) {
  StoredRows* storedPtr = storedRows(key);
  if (!storedPtr) return false;
  const StoredRows stored = *storedPtr;
  const QByteArray list = utf8(key);
  if (rows.orderUnchanged && !stored.isEmpty() && stored.size() == rows.order.size() &&
      !rows.texts.isEmpty()) {
    // Only texts changed: rewrite those rows where they stand, found by their rowid and visited
    // in the table's own order, so each page is read and written once. The tag's index is
    // rewritten only for a row whose tag changed.
    struct Change {
      const StoredRow* at;
      QHash<QString, QByteArray>::const_iterator text;
    };
    std::vector<Change> changed;
    changed.reserve(size_t(rows.texts.size()));
    for (auto it = rows.texts.cbegin(); it != rows.texts.cend(); ++it) {
      const auto at = stored.constFind(it.key());
      // A changed row that is not stored leaves changed short, and the general path below does the
      // write.
      if (at == stored.cend()) break;
      changed.push_back({&*at, it});
    }
    if (changed.size() == size_t(rows.texts.size())) {
      sqlite3_stmt* put = prepare(
          rowText_, "UPDATE rows SET value = ?4 WHERE rowid = ?3 AND list = ?1 AND key = ?2");
      sqlite3_stmt* putTagged = prepare(
          rowRetag_,
          "UPDATE rows SET value = ?4, tag = ?5 WHERE rowid = ?3 AND list = ?1 AND key = ?2");
      if (!put || !putTagged) return false;
      // Sorting by rowid walks the table's b-tree in order.
      std::sort(changed.begin(), changed.end(),
                [](const Change& a, const Change& b) { return a.at->rowid < b.at->rowid; });
      for (const auto& [at, it] : changed) {
        const std::optional<QString> tag = tagOf(rows, it.key());
        const bool sameTag = tag == at->tag;
        sqlite3_stmt* st = sameTag ? put : putTagged;
        Reset reset{st};
        const QByteArray k = utf8(it.key());
        sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, k.constData(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, at->rowid);
        sqlite3_bind_text64(st, 4, it->constData(), sqlite3_uint64(it->size()), SQLITE_STATIC,
                            SQLITE_UTF8);
        if (!sameTag) bindTag(st, 5, tag);
        if (sqlite3_step(st) != SQLITE_DONE)
          return fail(QStringLiteral("Could not save %1").arg(key));
        // A row whose rowid now holds another list or key, or no row at all, changes nothing.
        if (sqlite3_changes(db_) != 1) {
          // The row is not where this store last wrote it: the file was changed by someone else.
          error_ = QStringLiteral("Could not save %1: the stored rows changed meanwhile").arg(key);
          problem_ = KvProblem::Other;
          return false;
        }
        // The cached tag changes only after COMMIT, so a rollback leaves the cache as it was.
        if (!sameTag) pendingTags_.append({key, it.key(), tag});
      }
      return true;
    }
  }
  // Same order, same rows and no new text: what is stored already matches.
  if (rows.orderUnchanged && rows.texts.isEmpty() && !stored.isEmpty() &&
      stored.size() == rows.order.size())
    return true;  // nothing to write
  std::vector<qint64> pos;
  {
    std::vector<std::optional<qint64>> old(size_t(rows.order.size()));
    for (size_t i = 0; i < old.size(); ++i) {
      const auto at = stored.constFind(rows.order[qsizetype(i)]);
      if (at != stored.cend()) old[i] = at->pos;
    }
    // When a gap has no room left, every row is renumbered kGap apart (1048576, 2097152, ...),
    // which rewrites each row's pos.
    if (!placeRows(old, pos)) {
      pos.resize(size_t(rows.order.size()));
      for (size_t i = 0; i < pos.size(); ++i) pos[i] = kGap * qint64(i + 1);
    }
  }
  sqlite3_stmt* put = prepare(rowPut_, kRowPut);
  sqlite3_stmt* move = prepare(rowMove_, "UPDATE rows SET pos = ?3 WHERE list = ?1 AND key = ?2");
  sqlite3_stmt* drop = prepare(rowDel_, "DELETE FROM rows WHERE list = ?1 AND key = ?2");
  sqlite3_stmt* mark = prepare(put_, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
  if (!put || !move || !drop || !mark) return false;
  {
    // The marker: an empty blob under the list's key (it replaces a value kept whole before).
    Reset reset{mark};
    sqlite3_bind_text(mark, 1, list.constData(), int(list.size()), SQLITE_STATIC);
    sqlite3_bind_zeroblob(mark, 2, 0);
    if (sqlite3_step(mark) != SQLITE_DONE)
      return fail(QStringLiteral("Could not save %1").arg(key));
  }
  StoredRows next;
  next.reserve(rows.order.size());
  for (qsizetype i = 0; i < rows.order.size(); ++i) {
    const QString& rowKey = rows.order[i];
    const qint64 p = pos[size_t(i)];
    // A key listed twice would otherwise get two positions for one stored row.
    if (next.contains(rowKey)) {
      error_ = QStringLiteral("Could not save %1: a row is listed twice").arg(key);
      problem_ = KvProblem::Other;
      return false;
    }
    const auto text = rows.texts.constFind(rowKey);
    const auto was = stored.constFind(rowKey);
    // A new row must come with its text; a stored row without new text can only move.
    if (text == rows.texts.cend() && was == stored.cend()) {
      error_ = QStringLiteral("Could not save %1: a row has no text").arg(key);
      problem_ = KvProblem::Other;
      return false;
    }
    StoredRow& row = *next.insert(rowKey, was != stored.cend() ? *was : StoredRow{});
    row.pos = p;
    // A stored row with no new text and an unchanged position needs no write. `was` is valid here,
    // since the check above rejected rows that are neither stored nor given text.
    if (text == rows.texts.cend() && was->pos == p) continue;
    const QByteArray k = utf8(rowKey);
    sqlite3_stmt* st = text != rows.texts.cend() ? put : move;
    Reset reset{st};
    sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, p);
    // The upsert yields one result row (the rowid) before it is done, so it is stepped twice; the
    // move statement is stepped once.
    if (st == put) {
      sqlite3_bind_text64(st, 4, text->constData(), sqlite3_uint64(text->size()), SQLITE_STATIC,
                          SQLITE_UTF8);
      row.tag = tagOf(rows, rowKey);
      bindTag(st, 5, row.tag);
      if (sqlite3_step(st) != SQLITE_ROW) return fail(QStringLiteral("Could not save %1").arg(key));
      row.rowid = sqlite3_column_int64(st, 0);
    }
    if (sqlite3_step(st) != SQLITE_DONE) return fail(QStringLiteral("Could not save %1").arg(key));
  }
  // Rows that were stored but are no longer listed are deleted.
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
    if (next.contains(it.key())) continue;
    Reset reset{drop};
    const QByteArray k = utf8(it.key());
    sqlite3_bind_text(drop, 1, list.constData(), int(list.size()), SQLITE_STATIC);
    sqlite3_bind_text(drop, 2, k.constData(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_step(drop) != SQLITE_DONE)
      return fail(QStringLiteral("Could not save %1").arg(key));
  }
  // Replaces any earlier pending state of the same key within this transaction.
  pendingRows_.insert(key, std::move(next));
  return true;
}

// Removes a key; a list's rows and its marker go together. A plain value is removed by one
// autocommit delete.
bool SqliteKvStore::remove(const QString& key) {
  const std::lock_guard hold(mutex_);
  sqlite3_stmt* st = prepare(del_, "DELETE FROM kv WHERE key = ?1");
  if (!st) return false;
  if (isRowList(key)) {
    // The list's rows go with its marker, in one transaction.
    sqlite3_stmt* rs = prepare(rowsDel_, "DELETE FROM rows WHERE list = ?1");
    if (!rs || !exec("BEGIN IMMEDIATE")) return fail(QStringLiteral("Could not remove a value"));
    bool ok;
    {
      Reset a{rs}, b{st};
      const QByteArray k = utf8(key);
      sqlite3_bind_text(rs, 1, k.constData(), int(k.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
      ok = sqlite3_step(rs) == SQLITE_DONE && sqlite3_step(st) == SQLITE_DONE;
    }
    // The cached rows are dropped whether or not the delete commits, so they are read afresh on
    // the next write.
    stored_.remove(key);
    if (ok && exec("COMMIT")) return true;
    fail(QStringLiteral("Could not remove a value"));
    // Kept aside because ROLLBACK runs through exec, which would overwrite error_ if it failed.
    const QString error = error_;
    exec("ROLLBACK");
    error_ = error;
    return false;
  }
  Reset reset{st};
  const QByteArray k = utf8(key);
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
  // A missing key still completes with SQLITE_DONE, so removing it counts as success.
  return sqlite3_step(st) == SQLITE_DONE || fail(QStringLiteral("Could not remove a value"));
}

// Applies all writes in one transaction: either all of them stick or, through rollback, none do.
// BEGIN IMMEDIATE takes the write lock up front, so any wait on another writer happens here under
// the busy timeout instead of midway.
bool SqliteKvStore::setMany(const QList<KvWrite>& writes) {
  const std::lock_guard hold(mutex_);
  sqlite3_stmt* st = prepare(put_, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
  if (!st) return false;
  if (!exec("BEGIN IMMEDIATE")) return fail(QStringLiteral("Could not start saving"));
  // Leftovers from an earlier failed call must not reach the cache.
  pendingRows_.clear();
  pendingTags_.clear();
  auto rollback = [&] {
    const QString error = error_;
    const KvProblem problem = problem_;
    exec("ROLLBACK");
    error_ = error;
    problem_ = problem;
    stored_.clear();  // read afresh on the next write
    pendingRows_.clear();
    pendingTags_.clear();
    return false;
  };
  for (const auto& [key, value] : writes) {
    if (const KvRows* rows = std::get_if<KvRows>(&value)) {
      if (!writeRows(key, *rows)) return rollback();
      continue;
    }
    // A key with cached rows, or whose kv value is the list marker, held a list whose rows must
    // go.
    if (stored_.contains(key) || isRowList(key)) {
      // A plain value replaces a list kept as rows.
      sqlite3_stmt* rs = prepare(rowsDel_, "DELETE FROM rows WHERE list = ?1");
      if (!rs) return rollback();
      Reset r{rs};
      const QByteArray k = utf8(key);
      sqlite3_bind_text(rs, 1, k.constData(), int(k.size()), SQLITE_STATIC);
      if (sqlite3_step(rs) != SQLITE_DONE) {
        fail(QStringLiteral("Could not save %1").arg(key));
        return rollback();
      }
      // An empty pending entry makes the cache record, after COMMIT, that the key has no rows.
      pendingRows_.insert(key, {});
    }
    Reset reset{st};
    const QByteArray k = utf8(key);
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    QByteArray v;
    if (const QString* s = std::get_if<QString>(&value)) v = utf8(*s);
    // bytes refers either to the QByteArray held in `value` or to the converted string; for a bool
    // it is unused.
    const QByteArray& bytes =
        std::holds_alternative<QByteArray>(value) ? std::get<QByteArray>(value) : v;
    if (const bool* flag = std::get_if<bool>(&value))
      sqlite3_bind_int(st, 2, *flag ? 1 : 0);
    else
      sqlite3_bind_text64(st, 2, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC,
                          SQLITE_UTF8);
    if (sqlite3_step(st) != SQLITE_DONE) {
      fail(QStringLiteral("Could not save %1").arg(key));
      return rollback();
    }
  }
  // On a failed COMMIT the rollback still runs, keeping the prefixed message.
  if (!exec("COMMIT")) {
    error_ = QStringLiteral("Could not save: %1").arg(error_);
    return rollback();
  }
  // Only now, with the transaction committed, do the new positions and rowids replace the cache.
  for (auto it = pendingRows_.begin(); it != pendingRows_.end(); ++it)
    stored_.insert(it.key(), std::move(it.value()));
  for (const Retag& r : std::as_const(pendingTags_)) {
    const auto list = stored_.find(r.list);
    // A retag whose list is not cached is skipped; that list is read from the file when next
    // needed.
    if (list == stored_.end()) continue;
    const auto row = list->find(r.key);
    if (row != list->end()) row->tag = r.tag;
  }
  pendingRows_.clear();
  pendingTags_.clear();
  return true;
}
