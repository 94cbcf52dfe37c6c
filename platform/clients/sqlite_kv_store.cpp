#include "platform/clients/sqlite_kv_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyDir = kOwnerOnly | QFileDevice::ExeOwner;

QString text(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Resets a cached statement when the read or write is done with it.
struct Reset {
  sqlite3_stmt* s;
  ~Reset() {
    if (s) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  }
};

}  // namespace

QString SqliteKvStore::defaultPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  return QDir(folder).filePath(QStringLiteral("velmora/velmora_store.sqlite"));
}

SqliteKvStore::Opened SqliteKvStore::open(const QString& path) {
  Opened out;
  const QFileInfo info(path);
  QDir folder = info.absoluteDir();
  if (!folder.exists()) {
    if (!folder.mkpath(QStringLiteral("."))) {
      out.error = QStringLiteral("Velmora cannot create its data folder %1.")
                      .arg(QDir::toNativeSeparators(folder.path()));
      return out;
    }
    QFile::setPermissions(folder.path(), kOwnerOnlyDir);
  }

  std::unique_ptr<SqliteKvStore> s(new SqliteKvStore());
  s->path_ = info.absoluteFilePath();
  s->lock_ = std::make_unique<QLockFile>(s->path_ + QStringLiteral(".lock"));
  s->lock_->setStaleLockTime(0);  // held for the whole run; a dead holder is found by its id
  if (!s->lock_->tryLock(100)) {
    out.alreadyRunning = s->lock_->error() == QLockFile::LockFailedError;
    out.error = out.alreadyRunning
                    ? QStringLiteral(
                          "Velmora is already running on this computer. Close the other Velmora "
                          "window, then start it again.")
                    : QStringLiteral("Velmora cannot lock its data file %1.")
                          .arg(QDir::toNativeSeparators(s->path_));
    return out;
  }

  // Create the file for its user only before SQLite opens it; the log files take its mode.
  if (!QFileInfo::exists(s->path_)) {
    QFile f(s->path_);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) f.close();
  }
  QFile::setPermissions(s->path_, kOwnerOnly);

  const QByteArray p = utf8(s->path_);
  if (sqlite3_open_v2(p.constData(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK ||
      // Large pages: the job list is one value of megabytes, stored as a chain of pages.
      !s->exec("PRAGMA page_size=65536") || !s->exec("PRAGMA journal_mode=WAL") ||
      !s->exec("PRAGMA synchronous=FULL") ||
      !s->exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value)")) {
    out.error = QStringLiteral("Velmora cannot open its data file %1: %2")
                    .arg(QDir::toNativeSeparators(s->path_),
                         s->db_ ? text(s->db_) : QStringLiteral("out of memory"));
    return out;
  }
  sqlite3_busy_timeout(s->db_, 2000);
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side = s->path_ + QLatin1String(suffix);
    if (QFileInfo::exists(side)) QFile::setPermissions(side, kOwnerOnly);
  }
  out.store = std::move(s);
  return out;
}

SqliteKvStore::~SqliteKvStore() {
  for (sqlite3_stmt* st : {get_, keys_, put_, del_}) sqlite3_finalize(st);
  if (db_) sqlite3_close(db_);
}

bool SqliteKvStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error_ = QString::fromUtf8(message ? message : "unknown error");
  sqlite3_free(message);
  return false;
}

bool SqliteKvStore::fail(const QString& what) {
  error_ = QStringLiteral("%1: %2").arg(what, text(db_));
  return false;
}

sqlite3_stmt* SqliteKvStore::prepare(sqlite3_stmt*& cached, const char* sql) const {
  if (!cached &&
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) != SQLITE_OK) {
    error_ = text(db_);
    cached = nullptr;
  }
  return cached;
}

std::optional<QString> SqliteKvStore::getString(const QString& key) const {
  const auto utf8 = getUtf8(key);
  if (!utf8) return std::nullopt;
  return QString::fromUtf8(*utf8);
}

sqlite3_stmt* SqliteKvStore::find(const QString& key, int type) const {
  sqlite3_stmt* st = prepare(get_, "SELECT value FROM kv WHERE key = ?1");
  if (!st) return nullptr;
  const QByteArray k = utf8(key);
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == type) return st;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return nullptr;
}

std::optional<QByteArray> SqliteKvStore::getUtf8(const QString& key) const {
  sqlite3_stmt* st = find(key, SQLITE_TEXT);
  if (!st) return std::nullopt;
  Reset reset{st};
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  return QByteArray(data, sqlite3_column_bytes(st, 0));
}

std::optional<bool> SqliteKvStore::getBool(const QString& key) const {
  sqlite3_stmt* st = find(key, SQLITE_INTEGER);
  if (!st) return std::nullopt;
  Reset reset{st};
  return sqlite3_column_int64(st, 0) != 0;
}

QStringList SqliteKvStore::keys() const {
  QStringList out;
  sqlite3_stmt* st = prepare(keys_, "SELECT key FROM kv ORDER BY key");
  if (!st) return out;
  Reset reset{st};
  while (sqlite3_step(st) == SQLITE_ROW)
    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                             sqlite3_column_bytes(st, 0));
  return out;
}

bool SqliteKvStore::remove(const QString& key) {
  sqlite3_stmt* st = prepare(del_, "DELETE FROM kv WHERE key = ?1");
  if (!st) return false;
  Reset reset{st};
  const QByteArray k = utf8(key);
  sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
  return sqlite3_step(st) == SQLITE_DONE || fail(QStringLiteral("Could not remove a value"));
}

bool SqliteKvStore::setMany(const QList<KvWrite>& writes) {
  sqlite3_stmt* st = prepare(put_, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
  if (!st) return false;
  if (!exec("BEGIN IMMEDIATE")) return fail(QStringLiteral("Could not start saving"));
  for (const auto& [key, value] : writes) {
    Reset reset{st};
    const QByteArray k = utf8(key);
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    QByteArray v;
    if (const QString* s = std::get_if<QString>(&value)) v = utf8(*s);
    const QByteArray& bytes =
        std::holds_alternative<QByteArray>(value) ? std::get<QByteArray>(value) : v;
    if (const bool* flag = std::get_if<bool>(&value))
      sqlite3_bind_int(st, 2, *flag ? 1 : 0);
    else
      sqlite3_bind_text64(st, 2, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC,
                          SQLITE_UTF8);
    if (sqlite3_step(st) != SQLITE_DONE) {
      fail(QStringLiteral("Could not save %1").arg(key));
      const QString error = error_;
      exec("ROLLBACK");
      error_ = error;
      return false;
    }
  }
  if (!exec("COMMIT")) {
    const QString error = QStringLiteral("Could not save: %1").arg(error_);
    exec("ROLLBACK");
    error_ = error;
    return false;
  }
  return true;
}
