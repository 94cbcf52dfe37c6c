// Recovery of a damaged store file: the file is kept aside byte for byte, and every value and
// list row that SQLite can still read is written into a fresh file in its place.

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "platform/clients/sqlite_kv_store.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Step_ = SqliteKvStore::RecoveryStep;

std::function<void(Step_)>& stepHook() {
  static std::function<void(Step_)> hook;
  return hook;
}

void reached(Step_ step) {
  if (stepHook()) stepHook()(step);
}

// A rename is only lasting once the folder that holds the names is written out.
void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  Q_UNUSED(folder);
#endif
}

constexpr const char* kSides[] = {"-wal", "-shm"};

struct Value {
  int type = SQLITE_NULL;
  QByteArray bytes;  // text or blob
  qint64 number = 0;
};

Value columnValue(sqlite3_stmt* st, int i) {
  Value v;
  v.type = sqlite3_column_type(st, i);
  if (v.type == SQLITE_INTEGER) {
    v.number = sqlite3_column_int64(st, i);
  } else if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
    const void* data = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, i))
                                             : sqlite3_column_blob(st, i);
    v.bytes = QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(st, i));
  }
  return v;
}

void bindValue(sqlite3_stmt* st, int i, const Value& v) {
  switch (v.type) {
    case SQLITE_INTEGER:
      sqlite3_bind_int64(st, i, v.number);
      break;
    case SQLITE_TEXT:
      sqlite3_bind_text64(st, i, v.bytes.constData(), sqlite3_uint64(v.bytes.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob64(st, i, v.bytes.constData(), sqlite3_uint64(v.bytes.size()),
                          SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(st, i);
  }
}

struct Row {
  Value list, key, pos, value, tag;
};

enum class Step { Row, Done, Damaged };

// Reads a table in rowid order with `sql`, whose ?1 is the rowid to read past and whose first
// column is the rowid, going on past the parts of the table that cannot be read. False when the
// table cannot be read at all; `whole` turns false when a part was skipped.
bool readPast(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& take,
              bool& whole) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  auto done = qScopeGuard([st] { sqlite3_finalize(st); });
  auto startAt = [st](qint64 after) {
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, after);
    const int rc = sqlite3_step(st);
    return rc == SQLITE_ROW ? Step::Row : rc == SQLITE_DONE ? Step::Done : Step::Damaged;
  };
  qint64 after = std::numeric_limits<qint64>::min();
  bool readAny = false;
  for (;;) {
    Step step = startAt(after);
    qint64 last = after;
    while (step == Step::Row) {
      readAny = true;
      last = sqlite3_column_int64(st, 0);
      take(st);
      const int rc = sqlite3_step(st);
      step = rc == SQLITE_ROW ? Step::Row : rc == SQLITE_DONE ? Step::Done : Step::Damaged;
    }
    if (step == Step::Done) return true;
    whole = false;
    // A damaged part: find the lowest rowid past it from which the table reads again, trying
    // ever larger leaps and then narrowing down.
    // Damaged before any row was read: the search starts at the lowest rowid a row is given.
    const qint64 from = std::max<qint64>(last, 0);
    qint64 bad = from;
    std::optional<qint64> good;
    for (int k = 0; k < 63; ++k) {
      const qint64 leap = qint64(1) << k;
      if (from > std::numeric_limits<qint64>::max() - leap) break;
      const qint64 probe = from + leap;
      const Step s = startAt(probe);
      if (s == Step::Damaged) {
        bad = probe;
        continue;
      }
      good = probe;
      break;
    }
    if (!good) return readAny;
    while (*good - bad > 1) {
      const qint64 mid = bad + (*good - bad) / 2;
      if (startAt(mid) == Step::Damaged)
        bad = mid;
      else
        good = mid;
    }
    if (*good <= after) return readAny;  // no progress: give up here
    after = *good;
  }
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The statements that make an empty store, in the order the store makes them (so the tables'
// first pages are the same in every store).
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value)",
    "CREATE TABLE IF NOT EXISTS rows (list TEXT NOT NULL, key TEXT NOT NULL, pos INTEGER NOT "
    "NULL, value TEXT NOT NULL, UNIQUE (list, key))",
    "CREATE INDEX IF NOT EXISTS rows_order ON rows (list, pos)",
    "ALTER TABLE rows ADD COLUMN tag TEXT",
    "CREATE INDEX IF NOT EXISTS rows_tag ON rows (list, tag, pos)",
};

// A store's first page holds the list of its tables. When that page is damaged, a copy of the
// file is given the first page of an empty store made the same way, which names the tables where
// every store has them, so the rest of the file can be read.
bool giveFirstPage(const QString& copy, QString& error) {
  QFile f(copy);
  if (!f.open(QIODevice::ReadWrite)) return error = f.errorString(), false;
  QByteArray header = f.read(100);
  int pageSize = 65536;
  if (header.size() == 100 && header.startsWith(QByteArray("SQLite format 3", 16))) {
    const int stored = (uchar(header[16]) << 8) | uchar(header[17]);
    const int size = stored == 1 ? 65536 : stored;
    if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) pageSize = size;
  }
  const QString blankPath = copy + QStringLiteral(".blank");
  QFile::remove(blankPath);
  sqlite3* blank = nullptr;
  const QByteArray bp = blankPath.toUtf8();
  bool made = sqlite3_open_v2(bp.constData(), &blank, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK &&
              exec(blank, QStringLiteral("PRAGMA page_size=%1").arg(pageSize).toUtf8().constData());
  for (const char* sql : kSchema) made = made && exec(blank, sql);
  sqlite3_close(blank);
  QFile b(blankPath);
  QByteArray first;
  if (made && b.open(QIODevice::ReadOnly)) first = b.read(pageSize);
  b.close();
  QFile::remove(blankPath);
  if (first.size() != pageSize) return error = QStringLiteral("could not read the file"), false;
  // The page count is the file's; the free-page list is unknown.
  const quint32 pages = quint32(f.size() / pageSize);
  for (int i = 0; i < 4; ++i) first[28 + i] = char(pages >> (24 - 8 * i));
  for (int i = 32; i < 40; ++i) first[i] = 0;
  for (int i = 0; i < 4; ++i) first[92 + i] = first[24 + i];  // the count above is valid
  f.seek(0);
  if (f.write(first) != pageSize) return error = f.errorString(), false;
  return true;
}

// The pages of a store file as SQLite would see them: the file's own, with the newest committed
// version of each page from its write-ahead log laid over them. Read leniently: whatever cannot
// be read is left out, never guessed.
class Pages {
 public:
  explicit Pages(const QString& path) : file_(path), log_(path + QStringLiteral("-wal")) {
    if (!file_.open(QIODevice::ReadOnly)) return;
    const QByteArray header = file_.read(100);
    if (header.size() == 100 && header.startsWith(QByteArray("SQLite format 3", 16))) {
      const int stored = (uchar(header[16]) << 8) | uchar(header[17]);
      const int size = stored == 1 ? 65536 : stored;
      if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) size_ = size;
      usable_ = size_ - uchar(header[20]);
    }
    if (log_.open(QIODevice::ReadOnly)) readLog();
  }

  int size() const { return size_; }
  int usable() const { return usable_; }

  // Page `n` (from 1), or empty when the file and its log hold no such page.
  QByteArray page(quint32 n) {
    if (n == 0) return {};
    QFile& from = logged_.contains(n) ? log_ : file_;
    const qint64 at = logged_.contains(n) ? logged_.value(n) : qint64(n - 1) * size_;
    if (!from.isOpen() || !from.seek(at)) return {};
    QByteArray p = from.read(size_);
    return p.size() == size_ ? p : QByteArray();
  }

 private:
  static quint32 be32(const QByteArray& b, qsizetype at) {
    return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) |
           (quint32(uchar(b[at + 2])) << 8) | quint32(uchar(b[at + 3]));
  }
  // Frames whose salt is the log's own, up to the last commit among them.
  void readLog() {
    const QByteArray header = log_.read(32);
    if (header.size() < 32 || (be32(header, 0) & 0xfffffffe) != 0x377f0682 ||
        be32(header, 8) != quint32(size_))
      return;
    QHash<quint32, qint64> seen;
    for (qint64 at = 32; at + 24 + size_ <= log_.size(); at += 24 + size_) {
      if (!log_.seek(at)) break;
      const QByteArray frame = log_.read(24);
      if (frame.size() < 24 || be32(frame, 8) != be32(header, 16) ||
          be32(frame, 12) != be32(header, 20))
        break;
      seen.insert(be32(frame, 0), at + 24);
      if (be32(frame, 4) != 0) logged_ = seen;
    }
  }

  QFile file_, log_;
  QHash<quint32, qint64> logged_;  // page number: where its newest committed copy starts
  int size_ = 65536;
  int usable_ = 65536;
};

// A varint of the file format at `at` in `b`, before `end`; moves `at` past it.
std::optional<qint64> varint(const QByteArray& b, qsizetype& at, qsizetype end) {
  quint64 v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= end) return std::nullopt;
    const uchar c = uchar(b[at++]);
    if (i == 8) return qint64((v << 8) | c);
    v = (v << 7) | (c & 0x7f);
    if (!(c & 0x80)) return qint64(v);
  }
  return std::nullopt;
}

// The rowids that the table whose root is page `root` holds on every page that can still be
// read, walking its tree as SQLite does, one cell at a time. A page or cell that cannot be read
// is passed over: the rest of the tree is still walked.
std::vector<qint64> rowidsOf(Pages& pages, quint32 root) {
  std::vector<qint64> out;
  QSet<quint32> visited;
  std::vector<std::pair<quint32, int>> todo{{root, 0}};
  while (!todo.empty()) {
    const auto [n, depth] = todo.back();
    todo.pop_back();
    if (depth > 20 || visited.contains(n)) continue;
    visited.insert(n);
    const QByteArray p = pages.page(n);
    if (p.isEmpty()) continue;
    const qsizetype head = n == 1 ? 100 : 0;
    const qsizetype end = qMin<qsizetype>(pages.usable(), p.size());
    if (head + 12 > end) continue;
    const uchar type = uchar(p[head]);
    if (type != 0x05 && type != 0x0d) continue;
    const int cells = (uchar(p[head + 3]) << 8) | uchar(p[head + 4]);
    const qsizetype pointers = head + (type == 0x05 ? 12 : 8);
    if (type == 0x05) {
      const quint32 right = (quint32(uchar(p[head + 8])) << 24) |
                            (quint32(uchar(p[head + 9])) << 16) |
                            (quint32(uchar(p[head + 10])) << 8) | quint32(uchar(p[head + 11]));
      todo.emplace_back(right, depth + 1);
    }
    for (int i = cells - 1; i >= 0; --i) {
      const qsizetype ptr = pointers + 2 * qsizetype(i);
      if (ptr + 2 > end) continue;
      qsizetype at = (uchar(p[ptr]) << 8) | uchar(p[ptr + 1]);
      if (at < pointers || at + 4 > end) continue;
      if (type == 0x05) {
        const quint32 child = (quint32(uchar(p[at])) << 24) | (quint32(uchar(p[at + 1])) << 16) |
                              (quint32(uchar(p[at + 2])) << 8) | quint32(uchar(p[at + 3]));
        todo.emplace_back(child, depth + 1);
      } else if (varint(p, at, end)) {
        if (const std::optional<qint64> rowid = varint(p, at, end)) out.push_back(*rowid);
      }
    }
  }
  return out;
}

struct Read {
  std::vector<std::pair<Value, Value>> values;  // kv: key, value
  std::vector<Row> rows;
  bool whole = true;
  bool any = false;  // the tables could be found at all
};

// Reads one table of the store open as `db` (whose file is read as `pages`): in rowid order past
// the parts that cannot be read, then each row its tree still names that this did not reach, one
// at a time by its rowid, as SQLite finds it. So every row that SQLite can read on its own is
// taken, wherever the damage is. `scan` selects past ?1 in rowid order, `one` the row ?1; both
// give the rowid first.
bool readTable(sqlite3* db, Pages& pages, std::optional<quint32> root, const char* scan,
               const char* one, const std::function<void(sqlite3_stmt*)>& take, bool& whole) {
  QSet<qint64> taken;
  auto takeOnce = [&](sqlite3_stmt* st) {
    if (!taken.contains(sqlite3_column_int64(st, 0))) {
      taken.insert(sqlite3_column_int64(st, 0));
      take(st);
    }
  };
  exec(db, "PRAGMA cell_size_check=ON");
  bool read = readPast(db, scan, takeOnce, whole);
  if (!root) return read;
  sqlite3_stmt* st = nullptr;
  // As lenient as any plain read: a page is judged by the rows asked of it.
  exec(db, "PRAGMA cell_size_check=OFF");
  if (sqlite3_prepare_v2(db, one, -1, &st, nullptr) != SQLITE_OK) return read;
  auto done = qScopeGuard([st] { sqlite3_finalize(st); });
  for (const qint64 rowid : rowidsOf(pages, *root)) {
    if (taken.contains(rowid)) continue;
    whole = false;
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, rowid);
    if (sqlite3_step(st) == SQLITE_ROW) {
      takeOnce(st);
      read = true;
    }
  }
  return read;
}

Read readStore(const QString& path, bool readOnly) {
  Read out;
  sqlite3* db = nullptr;
  const QByteArray p = path.toUtf8();
  if (sqlite3_open_v2(p.constData(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  auto close = qScopeGuard([db] { sqlite3_close(db); });
  // Where each table's tree starts.
  QHash<QByteArray, quint32> roots;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_schema WHERE type = 'table'", -1,
                           &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        if (sqlite3_column_type(st, 1) == SQLITE_INTEGER && sqlite3_column_int64(st, 1) > 0)
          roots.insert(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                       quint32(sqlite3_column_int64(st, 1)));
    sqlite3_finalize(st);
  }
  auto rootOf = [&roots](const char* name) -> std::optional<quint32> {
    const auto it = roots.constFind(QByteArray(name));
    if (it == roots.constEnd()) return std::nullopt;
    return *it;
  };
  Pages pages(path);
  const bool kv = readTable(
      db, pages, rootOf("kv"), "SELECT rowid, key, value FROM kv WHERE rowid > ?1 ORDER BY rowid",
      "SELECT rowid, key, value FROM kv WHERE rowid = ?1",
      [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 1) == SQLITE_TEXT)
          out.values.emplace_back(columnValue(st, 1), columnValue(st, 2));
      },
      out.whole);
  auto takeRow = [&](sqlite3_stmt* st) {
    if (sqlite3_column_type(st, 1) != SQLITE_TEXT || sqlite3_column_type(st, 2) != SQLITE_TEXT)
      return;
    Row r{columnValue(st, 1), columnValue(st, 2), columnValue(st, 3), columnValue(st, 4), {}};
    if (sqlite3_column_count(st) > 5) r.tag = columnValue(st, 5);
    if (r.pos.type != SQLITE_INTEGER || r.value.type == SQLITE_NULL) return;
    out.rows.push_back(std::move(r));
  };
  bool rows = readTable(db, pages, rootOf("rows"),
                        "SELECT rowid, list, key, pos, value, tag FROM rows WHERE rowid > ?1 "
                        "ORDER BY rowid",
                        "SELECT rowid, list, key, pos, value, tag FROM rows WHERE rowid = ?1",
                        takeRow, out.whole);
  if (!rows && out.rows.empty())  // a store from before rows had tags
    rows = readTable(
        db, pages, rootOf("rows"),
        "SELECT rowid, list, key, pos, value FROM rows WHERE rowid > ?1 ORDER BY rowid",
        "SELECT rowid, list, key, pos, value FROM rows WHERE rowid = ?1", takeRow, out.whole);
  out.any = kv || rows;
  if (!kv || !rows) out.whole = false;
  return out;
}

// Writes what was read into a fresh store file at `path`, and `record` under the recovery key.
bool writeStore(const QString& path, const Read& read, const QByteArray& record, QString& error,
                KvProblem& problem) {
  for (const char* side : {"", "-wal", "-shm", "-journal"})
    QFile::remove(path + QLatin1String(side));
  sqlite3* db = nullptr;
  const QByteArray p = path.toUtf8();
  auto fail = [&] {
    error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    problem = db ? SqliteKvStore::problemOfCode(sqlite3_extended_errcode(db)) : KvProblem::Other;
    return false;
  };
  if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const bool r = fail();
    sqlite3_close(db);
    return r;
  }
  auto close = qScopeGuard([&db] { sqlite3_close(db); });
  // No log while it is written: a file cut short is thrown away whole, and the recovery needs
  // room for one copy of the data, not two. The store turns the log on when it opens it.
  if (!exec(db, "PRAGMA page_size=65536") || !exec(db, "PRAGMA journal_mode=OFF") ||
      !exec(db, "PRAGMA synchronous=FULL"))
    return fail();
  for (const char* sql : kSchema)
    if (!exec(db, sql)) return fail();
  if (!exec(db, "BEGIN IMMEDIATE")) return fail();
  sqlite3_stmt* putValue = nullptr;
  sqlite3_stmt* putRow = nullptr;
  auto finalize = qScopeGuard([&] {
    sqlite3_finalize(putValue);
    sqlite3_finalize(putRow);
  });
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", -1,
                         &putValue, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "INSERT OR REPLACE INTO rows (list, key, pos, value, tag) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)",
                         -1, &putRow, nullptr) != SQLITE_OK)
    return fail();
  QSet<QByteArray> lists;
  for (const auto& [key, value] : read.values) {
    sqlite3_reset(putValue);
    bindValue(putValue, 1, key);
    bindValue(putValue, 2, value);
    if (sqlite3_step(putValue) != SQLITE_DONE) return fail();
  }
  for (size_t i = 0; i < read.rows.size(); ++i) {
    const Row& r = read.rows[i];
    if (i == read.rows.size() / 2) reached(Step_::Writing);
    sqlite3_reset(putRow);
    bindValue(putRow, 1, r.list);
    bindValue(putRow, 2, r.key);
    bindValue(putRow, 3, r.pos);
    Value text = r.value;
    if (text.type == SQLITE_BLOB) text.type = SQLITE_TEXT;
    bindValue(putRow, 4, text);
    bindValue(putRow, 5, r.tag.type == SQLITE_TEXT ? r.tag : Value{});
    if (sqlite3_step(putRow) != SQLITE_DONE) return fail();
    lists.insert(r.list.bytes);
  }
  // A list whose marker was lost still reads as a list.
  for (const QByteArray& list : std::as_const(lists)) {
    sqlite3_reset(putValue);
    sqlite3_bind_text(putValue, 1, list.constData(), int(list.size()), SQLITE_TRANSIENT);
    sqlite3_bind_zeroblob(putValue, 2, 0);
    bool present = false;
    for (const auto& [key, value] : read.values)
      if (key.bytes == list && value.type == SQLITE_BLOB) present = true;
    if (!present && sqlite3_step(putValue) != SQLITE_DONE) return fail();
  }
  if (read.rows.empty()) reached(Step_::Writing);
  sqlite3_reset(putValue);
  const QByteArray key = SqliteKvStore::kRecoveryKey.toUtf8();
  sqlite3_bind_text(putValue, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(putValue, 2, record.constData(), int(record.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(putValue) != SQLITE_DONE) return fail();
  if (!exec(db, "COMMIT")) return fail();
  return true;
}

}  // namespace

bool SqliteKvStore::intact(const QString& path, QString* detail) {
  sqlite3* db = nullptr;
  const QByteArray p = path.toUtf8();
  auto close = qScopeGuard([&db] { sqlite3_close(db); });
  if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return true;  // not readable now: not a finding about its content
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (detail) *detail = QString::fromUtf8(sqlite3_errmsg(db));
    return code != SQLITE_CORRUPT && code != SQLITE_NOTADB;
  }
  auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const QString result = QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    if (result == QLatin1String("ok")) return true;
    if (detail) *detail = result;
    return false;
  }
  const int code = sqlite3_extended_errcode(db) & 0xff;
  if (detail) *detail = QString::fromUtf8(sqlite3_errmsg(db));
  return code != SQLITE_CORRUPT && code != SQLITE_NOTADB;
}

namespace {

const QRegularExpression& datedStamp() {
  static const QRegularExpression dated(
      QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d-\\d{6})(?:-(\\d+))?$"));
  return dated;
}

// The damaged copies beside the store at `path`, newest first.
QStringList keptCopies(const QString& path) {
  const QFileInfo info(path);
  const QString prefix = info.completeBaseName() + QStringLiteral(".damaged-");
  const QString suffix = QLatin1Char('.') + info.suffix();
  QList<std::pair<QString, int>> found;  // stamp, number
  QStringList names;
  for (const QString& name : info.dir().entryList(QDir::Files | QDir::Hidden)) {
    if (!name.startsWith(prefix) || !name.endsWith(suffix)) continue;
    const QString stamp = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    const QRegularExpressionMatch m = datedStamp().match(stamp);
    if (!m.hasMatch()) continue;
    found.append({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    names.append(name);
  }
  QList<qsizetype> order(names.size());
  for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&found](qsizetype a, qsizetype b) { return found[a] > found[b]; });
  QStringList out;
  for (qsizetype i : order) out.append(info.dir().filePath(names[i]));
  return out;
}

QString temporaryOf(const QString& path) { return path + QStringLiteral(".recovered"); }

// The room a recovery of `kept` needs: a fresh copy of what it holds, and some to spare.
qint64 roomFor(const QString& kept) {
  qint64 size = QFileInfo(kept).size();
  for (const char* side : kSides) size += QFileInfo(kept + QLatin1String(side)).size();
  return size + SqliteKvStore::kLeastRoom;
}

// When the damaged copy `kept` was put aside, from its name.
QDateTime setAsideAt(const QString& kept) {
  const QString name = QFileInfo(kept).completeBaseName();
  const QRegularExpressionMatch m =
      datedStamp().match(name.mid(name.indexOf(QStringLiteral(".damaged-")) + 9));
  return QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// The record a recovery leaves in a store file.
struct Record {
  QStringList from;  // the damaged copies' file names, oldest first
  bool told = false;
  qint64 rows = 0, values = 0;
  bool whole = false;
  // Recovered from a copy the user chose: the file name of the store it replaced, and what
  // became of that store's rows.
  QString replaced;
  bool dealt = true;
  qint64 sinceRows = -1;
  bool joined = false;

  static Record parse(const QByteArray& text) {
    Record r;
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    for (const QJsonValue& v : o.value(QStringLiteral("from")).toArray())
      if (v.isString()) r.from.append(v.toString());
    r.told = o.value(QStringLiteral("told")).toBool(true);
    r.rows = o.value(QStringLiteral("rows")).toInteger();
    r.values = o.value(QStringLiteral("values")).toInteger();
    r.whole = o.value(QStringLiteral("whole")).toBool();
    r.replaced = o.value(QStringLiteral("replaced")).toString();
    r.dealt = o.value(QStringLiteral("dealt")).toBool(true);
    r.sinceRows = o.value(QStringLiteral("sinceRows")).toInteger(-1);
    r.joined = o.value(QStringLiteral("joined")).toBool();
    return r;
  }
  QByteArray text() const {
    QJsonObject o{{QStringLiteral("from"), QJsonArray::fromStringList(from)},
                  {QStringLiteral("told"), told},
                  {QStringLiteral("rows"), rows},
                  {QStringLiteral("values"), values},
                  {QStringLiteral("whole"), whole}};
    if (!replaced.isEmpty()) {
      o.insert(QStringLiteral("replaced"), replaced);
      o.insert(QStringLiteral("dealt"), dealt);
      o.insert(QStringLiteral("sinceRows"), sinceRows);
      o.insert(QStringLiteral("joined"), joined);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
  }
};

// Everything that can still be read of the damaged copy `kept`.
Read readKept(const QString& kept) {
  Read read = readStore(kept, true);
  if (!read.any) {
    // The list of tables is unreadable: read a copy that is given a fresh one.
    const QString copy = kept + QStringLiteral(".reading");
    QFile::remove(copy);
    QString error;
    if (QFile::copy(kept, copy) && giveFirstPage(copy, error)) read = readStore(copy, false);
    read.whole = false;
    for (const char* side : {"", "-wal", "-shm", "-journal"})
      QFile::remove(copy + QLatin1String(side));
  }
  return read;
}

// Reads what `kept` still holds into a fresh file beside `path`, and puts that file in place with
// one rename once it is whole. A crash at any point leaves `kept` as it is and no store at `path`,
// which the next start takes for a recovery to finish.
void recoverInto(const QString& path, const QString& kept, SqliteKvStore::Salvage& out,
                 const QString& replaced = {}) {
  const Read read = readKept(kept);
  // The copies the damaged file itself came from stay named, so none is offered again.
  Record record;
  const QByteArray recordKey = SqliteKvStore::kRecoveryKey.toUtf8();
  for (const auto& [key, value] : read.values)
    if (key.bytes == recordKey) record = Record::parse(value.bytes);
  record.from.removeAll(QFileInfo(kept).fileName());
  record.from.append(QFileInfo(kept).fileName());
  record.told = false;
  record.rows = qint64(read.rows.size());
  record.values = qint64(read.values.size());
  record.whole = read.whole;
  record.replaced = replaced;
  record.dealt = replaced.isEmpty();
  record.sinceRows = -1;
  record.joined = false;
  const QString fresh = temporaryOf(path);
  auto dropFresh = [&fresh] {
    for (const char* side : {"", "-wal", "-shm", "-journal"})
      QFile::remove(fresh + QLatin1String(side));
  };
  QString error;
  KvProblem problem = KvProblem::Other;
  if (!writeStore(fresh, read, record.text(), error, problem)) {
    dropFresh();
    out.error = error;
    out.problem = SqliteKvStore::causeAt(path, problem);
    if (out.problem == KvProblem::DiskFull) out.needed = roomFor(kept);
    return;
  }
  for (const char* side : kSides) QFile::remove(fresh + QLatin1String(side));
  QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  reached(Step_::BeforeRename);
  // A log left under the store's name would be read as the fresh file's own.
  for (const char* side : kSides) QFile::remove(path + QLatin1String(side));
  std::error_code failed;
  std::filesystem::rename(QFile::encodeName(fresh).toStdString(),
                          QFile::encodeName(path).toStdString(), failed);
  if (failed) {
    dropFresh();
    out.error = QString::fromStdString(failed.message());
    out.problem = SqliteKvStore::causeAt(path, KvProblem::Other);
    return;
  }
  syncFolder(QFileInfo(path).absolutePath());
  QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  out.ok = true;
  out.kept = QDir::toNativeSeparators(kept);
  out.rows = qsizetype(read.rows.size());
  out.values = qsizetype(read.values.size());
  out.whole = read.whole;
  if (!replaced.isEmpty()) {
    out.fromCopy = true;
    out.replaced = QDir::toNativeSeparators(QFileInfo(path).dir().filePath(replaced));
    out.joinWaiting = true;
  }
}

// Writes `text` to `file` and makes it last.
bool writeLasting(const QString& file, const QByteArray& text) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
    return false;
  f.flush();
#ifdef Q_OS_UNIX
  ::fsync(f.handle());
#endif
  f.close();
  syncFolder(QFileInfo(file).absolutePath());
  return true;
}

}  // namespace

void SqliteKvStore::setRecoveryStepHook(std::function<void(RecoveryStep)> hook) {
  stepHook() = std::move(hook);
}

std::optional<QString> SqliteKvStore::interruptedRecovery(const QString& path) {
  // A leftover fresh file is never whole: the rename that puts a whole one in place is the
  // recovery's last step.
  const QString fresh = temporaryOf(path);
  for (const char* side : {"", "-wal", "-shm", "-journal"})
    QFile::remove(fresh + QLatin1String(side));
  if (QFileInfo::exists(path)) {
    QFile::remove(replacingMarkOf(path));  // that recovery ended before it put the store aside
    return std::nullopt;
  }
  const QStringList kept = keptCopies(path);
  if (kept.isEmpty()) return std::nullopt;
  return kept.first();
}

SqliteKvStore::Salvage SqliteKvStore::resume(const QString& path, const QString& kept) {
  Salvage out;
  out.resumed = true;
  // Cut short between putting the file aside and its log: the log goes with it.
  for (const char* side : kSides) {
    const QString from = path + QLatin1String(side), to = kept + QLatin1String(side);
    if (QFileInfo::exists(from) && !QFileInfo::exists(to)) QFile::rename(from, to);
  }
  // A recovery from a copy the user chose: the store it replaced is named beside it.
  QString replaced;
  QFile mark(replacingMarkOf(path));
  if (mark.open(QIODevice::ReadOnly)) {
    const QString name = QString::fromUtf8(mark.readAll()).trimmed();
    mark.close();
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) &&
        QFileInfo::exists(QFileInfo(path).dir().filePath(name)))
      replaced = name;
  }
  recoverInto(path, kept, out, replaced);
  if (out.ok) QFile::remove(replacingMarkOf(path));
  return out;
}

QString SqliteKvStore::setAside(const QString& path, const QString& kind) {
  const QFileInfo info(path);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
  const QString base = info.completeBaseName() + QLatin1Char('.') + kind + QLatin1Char('-') + stamp;
  QString kept = info.dir().filePath(base + QLatin1Char('.') + info.suffix());
  for (int n = 2; QFileInfo::exists(kept); ++n)
    kept = info.dir().filePath(base + QStringLiteral("-%1.").arg(n) + info.suffix());
  // Renamed, not copied: the bytes stay exactly as they were, and no room is needed.
  if (!QFile::rename(path, kept)) return {};
  for (const char* side : kSides)
    if (QFileInfo::exists(path + QLatin1String(side)))
      QFile::rename(path + QLatin1String(side), kept + QLatin1String(side));
  syncFolder(info.absolutePath());
  return kept;
}

namespace {

// Puts the file set aside as `aside` (and its log) back at `path`.
void putBack(const QString& aside, const QString& path) {
  QFile::rename(aside, path);
  for (const char* side : kSides)
    if (QFileInfo::exists(aside + QLatin1String(side)))
      QFile::rename(aside + QLatin1String(side), path + QLatin1String(side));
}

}  // namespace

SqliteKvStore::Salvage SqliteKvStore::salvage(const QString& path) {
  Salvage out;
  const QString kept = setAside(path);
  if (kept.isEmpty()) {
    out.error = QStringLiteral("the damaged file could not be put aside");
    out.problem = causeAt(path, KvProblem::Other);
    return out;
  }
  reached(RecoveryStep::SetAside);
  recoverInto(path, kept, out);
  // Nothing is lost: the damaged file goes back where it was, to be tried again.
  if (!out.ok) putBack(kept, path);
  return out;
}

SqliteKvStore::Salvage SqliteKvStore::recoverCopy(const QString& path, const QString& kept) {
  Salvage out;
  out.fromCopy = true;
  const QString copy = QFileInfo(kept).absoluteFilePath();
  if (!keptCopies(path).contains(copy)) {
    out.error = QStringLiteral("not a damaged copy of this store");
    out.problem = KvProblem::Other;
    return out;
  }
  // Kept under a name of its own: it is neither damaged nor to be recovered from.
  const QString aside = setAside(path, QStringLiteral("replaced"));
  if (aside.isEmpty()) {
    out.error = QStringLiteral("the store could not be put aside");
    out.problem = causeAt(path, KvProblem::Other);
    return out;
  }
  const QString name = QFileInfo(aside).fileName();
  writeLasting(replacingMarkOf(path), name.toUtf8());
  reached(RecoveryStep::SetAside);
  recoverInto(path, copy, out, name);
  if (!out.ok) {
    putBack(aside, path);
  }
  QFile::remove(replacingMarkOf(path));
  return out;
}

std::optional<SqliteKvStore::StrandedCopy> SqliteKvStore::strandedCopy(const QString& list) const {
  const QByteArray name = list.toUtf8();
  QStringList dealtWith;  // recovered into this store, or forgotten
  QSet<QByteArray> held;
  {
    const std::lock_guard hold(mutex_);
    if (!db_) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key FROM rows WHERE list = ?1", -1, &st, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(st);
      return std::nullopt;
    }
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      held.insert(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                             sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;  // cannot tell
    if (const std::optional<QByteArray> record = getUtf8(kRecoveryKey))
      dealtWith = Record::parse(*record).from;
    if (const std::optional<QByteArray> forgotten = getUtf8(kForgottenKey))
      for (const QJsonValue& v : QJsonDocument::fromJson(*forgotten).array())
        dealtWith.append(v.toString());
  }
  for (const QString& kept : keptCopies(path_)) {
    if (dealtWith.contains(QFileInfo(kept).fileName())) continue;
    const Read read = readKept(kept);
    QSet<QByteArray> missing;
    for (const Row& r : read.rows)
      if (r.list.bytes == name && !held.contains(r.key.bytes)) missing.insert(r.key.bytes);
    if (!missing.isEmpty())
      return StrandedCopy{kept, missing.size(), held.size(), setAsideAt(kept)};
  }
  return std::nullopt;
}

bool SqliteKvStore::forgetCopy(const QString& kept) {
  const std::lock_guard hold(mutex_);
  QJsonArray names;
  if (const std::optional<QByteArray> text = getUtf8(kForgottenKey))
    names = QJsonDocument::fromJson(*text).array();
  const QString name = QFileInfo(kept).fileName();
  if (names.contains(name)) return true;
  names.append(name);
  return setMany({{kForgottenKey, KvValue(QString::fromUtf8(
                                      QJsonDocument(names).toJson(QJsonDocument::Compact)))}});
}

void SqliteKvStore::madeSinceDealt(qsizetype rows, bool joined) {
  const std::lock_guard hold(mutex_);
  const std::optional<QByteArray> text = getUtf8(kRecoveryKey);
  if (!text) return;
  Record record = Record::parse(*text);
  if (record.replaced.isEmpty()) return;
  record.dealt = true;
  record.sinceRows = rows;
  record.joined = joined;
  setMany({{kRecoveryKey, KvValue(QString::fromUtf8(record.text()))}});
}

SqliteKvStore::Contents SqliteKvStore::readContents(const QString& path) {
  Contents out;
  const Read read = readStore(path, true);
  out.any = read.any;
  for (const auto& [key, value] : read.values)
    if (value.type == SQLITE_TEXT)
      out.values.insert(QString::fromUtf8(key.bytes), value.bytes);
  std::vector<const Row*> rows;
  for (const Row& r : read.rows) rows.push_back(&r);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row* a, const Row* b) { return a->pos.number < b->pos.number; });
  for (const Row* r : rows)
    out.lists[QString::fromUtf8(r->list.bytes)].append(
        {QString::fromUtf8(r->key.bytes), r->value.bytes});
  return out;
}

std::optional<SqliteKvStore::Salvage> SqliteKvStore::untoldRecovery() const {
  const std::optional<QByteArray> text = getUtf8(kRecoveryKey);
  if (!text) return std::nullopt;
  const Record record = Record::parse(*text);
  if (record.told || record.from.isEmpty()) return std::nullopt;
  Salvage out;
  out.ok = true;
  out.earlier = true;
  out.kept = QDir::toNativeSeparators(QFileInfo(path_).dir().filePath(record.from.last()));
  out.rows = qsizetype(record.rows);
  out.values = qsizetype(record.values);
  out.whole = record.whole;
  if (!record.replaced.isEmpty()) {
    out.fromCopy = true;
    out.replaced =
        QDir::toNativeSeparators(QFileInfo(path_).dir().filePath(record.replaced));
    out.joinWaiting = !record.dealt;
    out.sinceRows = qsizetype(record.sinceRows);
    out.joined = record.joined;
  }
  return out;
}

void SqliteKvStore::recoveryTold() {
  const std::lock_guard hold(mutex_);
  const std::optional<QByteArray> text = getUtf8(kRecoveryKey);
  if (!text) return;
  Record record = Record::parse(*text);
  if (record.told) return;
  record.told = true;
  setMany({{kRecoveryKey, KvValue(QString::fromUtf8(record.text()))}});
}

SqliteKvStore::Salvage SqliteKvStore::rescue() {
  const std::lock_guard hold(mutex_);
  disconnect();
  Salvage out = salvage(path_);
  waitingFor_ = out.ok ? KvProblem::None : out.problem;
  if (!connect()) {
    out.ok = false;
    if (out.error.isEmpty()) out.error = error_;
  }
  return out;
}
