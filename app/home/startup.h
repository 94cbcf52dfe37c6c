#pragma once

// Start-up: opens the store at `storePath` (refused while another copy of the application holds
// it), loads the records the first screen shows, sets the cloud push as the after-save hook, and
// returns the root view to hand to the engine, built as a child of `parent` (the engine's view)
// when one is given. After its first frame the cloud starts (not awaited), the rest of the
// history is read and the first-run steps begin. When the store cannot be opened the root view
// shows why instead, and nothing is loaded or saved; its Try again starts afresh and hands the
// new root view to `place` (without one, it takes the old one's place in its parent's layout).

#include <QString>
#include <functional>
#include <future>

#include "platform/clients/sqlite_kv_store.h"

class QWidget;

QWidget* startApplication(const QString& storePath, QWidget* parent = nullptr,
                          std::function<void(QWidget*)> place = {});

// The same in two steps. The store opens and the first screen's records are read on a worker
// thread (no widgets are made there), while the program goes on; the root view's widgets are
// made meanwhile, and the jobs are waited for before the home page first shows them.
// With `recoverFrom` (a damaged copy of the store), the store is first replaced by what the copy
// holds. Unless `askAboutCopies` is false, a store without jobs beside a damaged copy that holds
// some the store lacks is not loaded: the root view asks the user whether to recover them. The
// damaged copy `forget` is no longer offered.
std::future<SqliteKvStore::Opened> openStoreAhead(const QString& storePath,
                                                  const QString& recoverFrom = {},
                                                  bool askAboutCopies = true,
                                                  const QString& forget = {});
QWidget* startApplication(std::future<SqliteKvStore::Opened> opening, QWidget* parent = nullptr,
                          std::function<void(QWidget*)> place = {});
