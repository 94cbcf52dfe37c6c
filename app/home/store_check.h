#pragma once

// A damaged store is found, kept and recovered. After the first frame the store file is checked
// on a worker; when it is damaged, or a save later meets damage, the damaged file is kept aside
// byte for byte, what can still be read goes into a fresh file together with every record the
// program holds, and the user is told what happened and where the damaged copy is.

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

#include "platform/clients/sqlite_kv_store.h"

class QWidget;

// `recovered`: the file was found damaged while opening and already recovered then.
void watchStore(QWidget* root, SqliteKvStore* store,
                std::optional<SqliteKvStore::Salvage> recovered = std::nullopt);

// Something the first-run steps wait for, until it is released or `root` goes.
using FirstRunHold = std::shared_ptr<bool>;
FirstRunHold holdFirstRun(QWidget* root);

// Checks the store now and recovers it when damaged (start-up calls this after the first frame);
// `hold`, taken before that frame, is released once it is done and told.
void checkStore(QWidget* root, SqliteKvStore* store, FirstRunHold hold = {});

// Completes once the store has been checked and any damage or recovery told: the first-run
// steps come after it, so that nobody sets up a shop before learning what became of the old one.
QCoro::Task<> storeToldFirst();
