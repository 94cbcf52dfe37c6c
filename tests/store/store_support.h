#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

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
