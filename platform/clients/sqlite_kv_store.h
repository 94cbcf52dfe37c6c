#pragma once

// The key-value store in SQLite (write-ahead log, one transaction per write), in a file readable
// by its user only. Plain values live in one table; a list kept as rows has one row per element
// in a second table, with a position that orders them, a tag its writer chose, and an empty
// marker value under its key. While open it holds a lock file beside the database, so a
// second running copy of the application cannot overwrite the first one's data.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clients/kv_store.h"

class QLockFile;
struct sqlite3;
struct sqlite3_stmt;

class SqliteKvStore : public KvStore {
 public:
  // A damaged store file put aside and what could be read of it written into a fresh one.
  struct Salvage {
    bool ok = false;                      // a fresh store stands at the path, holding what was read
    QString kept;                         // the damaged file, kept byte for byte under this name
    qsizetype rows = 0;                   // list rows recovered
    qsizetype values = 0;                 // plain values recovered
    bool whole = false;                   // every part of the file could be read
    bool resumed = false;                 // a recovery cut short by a crash was finished
    bool earlier = false;                 // finished by a run that ended before telling it
    bool fromCopy = false;                // a copy the user chose, over the store
    QString replaced;                     // that store, kept aside unchanged under this name
    // The jobs of `replaced` still wait to join the recovered ones (see madeSinceDealt).
    bool joinWaiting = false;
    qsizetype sinceRows = -1;             // rows of the list `replaced` held (-1: not known)
    bool joined = false;                  // they are in the recovered store
    KvProblem problem = KvProblem::None;  // what stood in the way, when it failed
    qint64 needed = 0;                    // free room it needs, when the disk is full
    QString error;                        // why it failed, when it did (not for the user)
  };

  // A damaged copy beside a store that holds rows of a list which the store does not hold.
  struct StrandedCopy {
    QString kept;        // the copy
    qsizetype rows = 0;  // the list's rows that can still be read from it and the store lacks
    qsizetype held = 0;  // the list's rows the store holds itself
    QDateTime setAside;  // when it was put aside
  };

  // What the recovery's reader still reads of a store file: plain values, and lists kept as rows
  // (in their order).
  struct Contents {
    QHash<QString, QByteArray> values;
    QHash<QString, QList<KvRow>> lists;
    bool any = false;  // the file could be read at all
  };
  static Contents readContents(const QString& path);

  struct Opened {
    std::unique_ptr<SqliteKvStore> store;  // null on failure
    QString error;                         // a message for the user when `store` is null
    bool alreadyRunning = false;           // another instance holds the store
    KvProblem problem = KvProblem::None;   // what stood in the way
    std::optional<Salvage> salvaged;       // the file was damaged: what was recovered
    qint64 needed = 0;                     // free room needed, when the disk is full
    QString path;                          // the store file asked for
    std::optional<StrandedCopy> stranded;  // found by the opener, which then loads nothing
  };

  // The steps of a recovery, each of which a crash may cut short.
  enum class RecoveryStep {
    SetAside,      // the damaged file has its dated name
    Writing,       // half of what was read is in the fresh file
    BeforeRename,  // the fresh file is whole, not yet in place
  };
  // Called as a recovery reaches each step (tests stop it there).
  static void setRecoveryStepHook(std::function<void(RecoveryStep)> hook);

  // Free room below which a write that failed is put down to a full disk.
  static constexpr qint64 kLeastRoom = 1 << 20;
  // What a failed SQLite call with result `code` meant.
  static KvProblem problemOfCode(int code);
  // The real cause of `reported` at the store file `path`: the file or its folder really cannot
  // be written, or the disk that holds them is full; else `reported`.
  static KvProblem causeAt(const QString& path, KvProblem reported);
  // The folder of the store file `path`, or that file or one beside it, which cannot be written
  // (a native path); empty when every one of them can.
  static QString unwritablePart(const QString& path);
  QString unwritable() const override { return unwritablePart(path_); }
  // What the user is told when the store at `path` cannot be opened, with the next step.
  static QString startProblemText(KvProblem problem, const QString& path, qint64 needed,
                                  bool damaged);

  // The damaged copy whose recovery a crash cut short, when no store stands at `path` beside
  // one; a leftover fresh file is removed.
  static std::optional<QString> interruptedRecovery(const QString& path);
  // Finishes that recovery from `kept`, which stays as it is.
  static Salvage resume(const QString& path, const QString& kept);

  // Every recovery leaves a record in the fresh file (under this key, in the same transaction as
  // what it recovered): the copies it came from, and whether the user has been told of it.
  static inline const QString kRecoveryKey = QStringLiteral("store_recovery_v1");
  // The newest damaged copy beside this store, neither recovered into it nor forgotten, that
  // holds rows of `list` (by their keys) which this store does not. Reads the copies: for a
  // worker.
  std::optional<StrandedCopy> strandedCopy(const QString& list) const;
  // The user chose to forget the damaged copy `kept`: it stays on disk and is not offered again.
  bool forgetCopy(const QString& kept);
  static inline const QString kForgottenKey = QStringLiteral("store_forgotten_copies_v1");
  // Beside the store while a recovery from a copy runs: the name of the store it replaces.
  static QString replacingMarkOf(const QString& path) {
    return path + QStringLiteral(".replacing");
  }
  // After a recovery from a copy: the `rows` rows of the store it replaced were dealt with,
  // `joined` to the recovered ones or left in the replaced file.
  void madeSinceDealt(qsizetype rows, bool joined);
  // The last recovery has been told to the user; until then every open reports it again (as
  // `Salvage::earlier`).
  void recoveryTold();

  // Puts the damaged file at `path` (and its log) aside under a name with the date and time, and
  // writes every value and row that can still be read into a fresh store at `path`. No
  // connection to the file may be open.
  static Salvage salvage(const QString& path);
  // Whether the store file reads without damage (SQLite's quick check), with a connection of its
  // own: for a worker. False with the reason in `detail` when it is damaged.
  static bool intact(const QString& path, QString* detail = nullptr);
  // salvage() for this open store: the connection closes, the file is recovered, and the store
  // goes on with the fresh file (the lock stays held throughout).
  Salvage rescue();

  // Opens (and creates) the store file at `path`, creating its folder for the user only. With
  // `recoverFrom` (one of its damaged copies), the store found there is first kept aside
  // unchanged and what can be read of the copy is put in its place; should that fail, the store
  // opens as it was, and `salvaged` says why.
  static Opened open(const QString& path, const QString& recoverFrom = {});
  // The store file in the user's application-data folder.
  static QString defaultPath();

  ~SqliteKvStore() override;

  std::optional<QString> getString(const QString& key) const override;
  std::optional<bool> getBool(const QString& key) const override;
  std::optional<QByteArray> getUtf8(const QString& key) const override;
  QStringList keys() const override;
  bool remove(const QString& key) override;
  bool setMany(const QList<KvWrite>& writes) override;
  std::optional<QList<KvRow>> getRows(const QString& key) const override;
  std::optional<KvFirstRows> firstRows(const QString& key, const QString& rest,
                                       int perTag) const override;
  KvRowReader rowReader(const QString& key) const override;
  QString lastError() const override {
    const std::lock_guard hold(mutex_);
    return error_;
  }
  KvProblem lastProblem() const override {
    const std::lock_guard hold(mutex_);
    // Damage that waits for room to be recovered is a full disk to whoever saves.
    if (problem_ == KvProblem::Damaged && waitingFor_ == KvProblem::DiskFull)
      return KvProblem::DiskFull;
    return problem_;
  }
  // Why the last recovery of this open store failed (None: it did not).
  KvProblem recoveryWaitingFor() const {
    const std::lock_guard hold(mutex_);
    return waitingFor_;
  }
  // Every call holds the store's lock, so a save may write from a worker.
  bool writesAside() const override { return true; }

  QString path() const { return path_; }
  // Caps the file at its present size plus `pages` pages, so that writes past it fail as on a
  // full disk (tests); a negative count lifts the cap.
  void limitGrowth(int pages);
  QString location() const override;
  // Waits until the write-ahead log, once it has grown past its limit, has been copied back
  // into the database file. That copy runs on a worker after the save that grew the log has
  // returned, so it never holds a save up; the benchmarks wait here so it does not run beside
  // their yardstick.
  void waitForUpkeep();

  // The log is copied back once a commit leaves this many pages in it. Should the worker fall
  // behind (or be unable to run), the commit that finds four times as many copies it itself,
  // so the log stays bounded.
  static constexpr int kCheckpointPages = 1000;

 private:
  SqliteKvStore() = default;
  // Renames the file at `path` and its log to a dated name of the `kind` ("damaged": a damaged
  // copy); empty on failure.
  static QString setAside(const QString& path, const QString& kind = QStringLiteral("damaged"));
  // Puts the store at `path` aside and what can be read of its damaged copy `kept` in its place.
  static Salvage recoverCopy(const QString& path, const QString& kept);
  // The record of a recovery whose telling was cut short, as a recovery to tell.
  std::optional<Salvage> untoldRecovery() const;
  bool connect();
  void disconnect();
  struct Checkpointer;
  static int walCommitted(void* self, sqlite3* db, const char* name, int pages);
  bool exec(const char* sql);
  bool fail(const QString& what);
  bool noFile() const;
  sqlite3_stmt* prepare(sqlite3_stmt*& cached, const char* sql) const;
  // The read statement on the value of `key` when it is of SQLite `type`, else null.
  sqlite3_stmt* find(const QString& key, int type) const;
  bool isRowList(const QString& key) const;
  bool addTagColumn();
  bool writeRows(const QString& key, const KvRows& rows);
  // What this store knows of a stored row without reading it again.
  struct StoredRow {
    qint64 pos = 0;
    qint64 rowid = 0;
    std::optional<QString> tag;  // none: NULL
  };
  using StoredRows = QHash<QString, StoredRow>;  // by row key
  // The rows of a list as stored (read once, then kept in step with the writes).
  StoredRows* storedRows(const QString& list);

  QString path_;
  std::unique_ptr<QLockFile> lock_;
  sqlite3* db_ = nullptr;
  mutable sqlite3_stmt* get_ = nullptr;
  mutable sqlite3_stmt* keys_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  mutable sqlite3_stmt* rows_ = nullptr;
  sqlite3_stmt* rowPos_ = nullptr;
  sqlite3_stmt* rowPut_ = nullptr;
  sqlite3_stmt* rowText_ = nullptr;
  sqlite3_stmt* rowRetag_ = nullptr;
  sqlite3_stmt* rowMove_ = nullptr;
  sqlite3_stmt* rowDel_ = nullptr;
  sqlite3_stmt* rowsDel_ = nullptr;
  mutable sqlite3_stmt* tagCounts_ = nullptr;
  mutable sqlite3_stmt* firstRows_ = nullptr;
  QHash<QString, StoredRows> stored_;  // by list
  // Applied when the commit succeeds: whole lists rewritten, and tags changed in place.
  QHash<QString, StoredRows> pendingRows_;
  struct Retag {
    QString list, key;
    std::optional<QString> tag;
  };
  QList<Retag> pendingTags_;
  mutable QString error_;
  mutable KvProblem problem_ = KvProblem::None;
  KvProblem waitingFor_ = KvProblem::None;      // a recovery failed for this, and waits
  mutable std::recursive_mutex mutex_;          // one call at a time, from whichever thread
  std::unique_ptr<Checkpointer> checkpointer_;  // started when the log first needs copying
};
