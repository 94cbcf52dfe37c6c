#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/records/data.h"
#include "platform/clients/sqlite_kv_store.h"

// Event-loop tests need an application object; one per test program.
inline QCoreApplication& testApp() {
  static int argc = 1;
  static char name[] = "store_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

// A SQLite store in a fresh temporary folder.
struct TempStore {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("data/store.sqlite"));
  std::unique_ptr<SqliteKvStore> store = SqliteKvStore::open(path).store;

  void reopen() {
    store.reset();
    store = SqliteKvStore::open(path).store;
  }
};

// A store of `n` jobs, written as the program writes it, then closed.
inline void makeStore(const QString& path, int n) {
  auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store);
  AppData data;
  data.load(*opened.store);
  data.shop.name = QStringLiteral("Damaged Motors");
  for (int i = 0; i < n; ++i) {
    Ticket t;
    t.customer = QStringLiteral("Customer %1").arg(i);
    t.inspectNote = QString(3000, QLatin1Char('n'));
    data.tickets.append(t);
  }
  ASSERT_EQ(data.saveLocalOnly(), "");
}

// The customers of the jobs a fresh store instance loads from `kv`, in their order.
inline QStringList customers(KvStore& kv) {
  AppData d;
  d.load(kv);
  QStringList out;
  for (const Ticket& t : d.tickets) out << t.customer;
  return out;
}

inline QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Creates an empty store file with small pages, as an older store may have them, so that a few
// megabytes fill the write-ahead log up to the point where it is copied back.
inline bool createSmallPagedStore(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL", nullptr,
                               nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Fired by hand, so the debounce is tested without waiting.
struct ManualTimer : SaveTimer {
  int starts = 0;
  int lastMs = 0;
  bool active = false;
  std::function<void()> fire;
  void start(int ms, std::function<void()> f) override {
    ++starts;
    lastMs = ms;
    fire = std::move(f);
    active = true;
  }
  void stop() override { active = false; }
  bool isActive() const override { return active; }
  void expire() {
    active = false;
    fire();
  }
};
