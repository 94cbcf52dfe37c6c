// Damaged stores of several sizes, damaged in several places: the recovery gives back at least
// every job that a plain read of the damaged file, one row at a time by its rowid, still gets.

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <cstdio>
#include <functional>

#include "store_support.h"

namespace {

constexpr int kPage = 65536;

// What the store held before the damage: each job row's rowid and key, and the pages of the
// tables' trees in the order SQLite walks them.
struct Layout {
  QHash<qint64, QByteArray> jobs;  // rowid: job key
  QList<qint64> jobLeaves;         // leaf pages of the rows table, lowest rowids first
  QList<qint64> indexPages;        // pages of the rows' position index
  qint64 pages = 0;
};

Layout layoutOf(const QString& path) {
  Layout out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  auto each = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& take) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) take(st);
    sqlite3_finalize(st);
  };
  each("SELECT rowid, key FROM rows WHERE list = 'tickets_v1'", [&](sqlite3_stmt* st) {
    out.jobs.insert(sqlite3_column_int64(st, 0),
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  });
  each("SELECT pageno FROM dbstat WHERE name = 'rows' AND pagetype = 'leaf' ORDER BY path",
       [&](sqlite3_stmt* st) { out.jobLeaves << sqlite3_column_int64(st, 0); });
  each("SELECT pageno FROM dbstat WHERE name = 'rows_order' ORDER BY path",
       [&](sqlite3_stmt* st) { out.indexPages << sqlite3_column_int64(st, 0); });
  each("PRAGMA page_count", [&](sqlite3_stmt* st) { out.pages = sqlite3_column_int64(st, 0); });
  sqlite3_close(db);
  return out;
}

void scribble(QByteArray& b, qint64 at, qint64 length, uint seed) {
  for (qint64 i = 0; i < length && at + i < b.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b[at + i] = char(seed >> 16);
  }
}

void scribblePage(QByteArray& b, qint64 page, uint seed) {
  scribble(b, (page - 1) * kPage, kPage, seed);
}

// The job keys a plain SQLite read of `path` gets, asking for each row by its rowid.
QSet<QByteArray> readableOneByOne(const QString& path, const Layout& before) {
  QSet<QByteArray> out;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT key FROM rows WHERE rowid = ?1", -1, &st, nullptr) ==
          SQLITE_OK) {
    for (auto it = before.jobs.begin(); it != before.jobs.end(); ++it) {
      sqlite3_reset(st);
      sqlite3_bind_int64(st, 1, it.key());
      if (sqlite3_step(st) == SQLITE_ROW &&
          QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == it.value())
        out.insert(it.value());
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

struct Place {
  const char* name;
  std::function<void(QByteArray&, const Layout&)> damage;
};

const Place kPlaces[] = {
    {"first page", [](QByteArray& b, const Layout&) { scribblePage(b, 1, 1); }},
    {"first job page", [](QByteArray& b, const Layout& l) { scribblePage(b, l.jobLeaves[0], 2); }},
    {"index page", [](QByteArray& b, const Layout& l) { scribblePage(b, l.indexPages[0], 3); }},
    {"a third in", [](QByteArray& b, const Layout&) { scribble(b, b.size() / 3, 200'000, 4); }},
    {"last page", [](QByteArray& b, const Layout& l) { scribblePage(b, l.pages, 5); }},
    {"several places",
     [](QByteArray& b, const Layout& l) {
       scribblePage(b, l.indexPages[0], 6);
       for (qsizetype i = 1; i < l.jobLeaves.size(); i += 3) scribblePage(b, l.jobLeaves[i], 7);
       scribblePage(b, l.pages, 8);
     }},
};

}  // namespace

TEST(DamagedStore, RecoversEveryJobAPlainRowByRowReadGets) {
  testApp();
  for (const int size : {4, 150, 300, 2000}) {
    QTemporaryDir source;
    const QString sourcePath = source.filePath(QStringLiteral("velmora_store.sqlite"));
    makeStore(sourcePath, size);
    const QByteArray intact = bytesOf(sourcePath);
    const Layout layout = layoutOf(sourcePath);
    ASSERT_EQ(layout.jobs.size(), size);
    for (const Place& place : kPlaces) {
      SCOPED_TRACE(QStringLiteral("%1 jobs, %2").arg(size).arg(place.name).toStdString());
      QByteArray damaged = intact;
      place.damage(damaged, layout);
      QTemporaryDir dir;
      const QString path = dir.filePath(QStringLiteral("velmora_store.sqlite"));
      writeBytes(path, damaged);
      const QSet<QByteArray> readable = readableOneByOne(path, layout);

      // As the program goes: damage the open does not meet is found by the check after it.
      auto opened = SqliteKvStore::open(path);
      ASSERT_TRUE(opened.store) << opened.error.toStdString();
      if (!opened.salvaged && !SqliteKvStore::intact(path))
        ASSERT_TRUE(opened.store->rescue().ok);
      QSet<QByteArray> recovered;
      for (const KvRow& row : opened.store->getRows(AppData::kTicketsKey).value_or(QList<KvRow>{}))
        recovered.insert(row.first.toUtf8());
      AppData data;
      data.load(*opened.store);
      std::printf("%5d jobs, %-15s recovered %4lld, read one by one %4lld\n", size, place.name,
                  qlonglong(data.tickets.size()), qlonglong(readable.size()));
      EXPECT_TRUE(recovered.contains(readable))
          << (readable - recovered).size() << " readable jobs lost";
      // Every job row recovered is a job in the list, or one named as unreadable.
      EXPECT_EQ(data.tickets.size() + data.unreadableJobs().size(), recovered.size());
    }
  }
}
