#pragma once

// A damaged store is found, kept and recovered. After the first frame the store file is checked
// on a worker; when it is damaged, or a save later meets damage, the damaged file is kept aside
// byte for byte, what can still be read goes into a fresh file together with every record the
// program holds, and the user is told what happened and where the damaged copy is.

#include <optional>

#include "platform/clients/sqlite_kv_store.h"

class QWidget;

// `recovered`: the file was found damaged while opening and already recovered then.
void watchStore(QWidget* root, SqliteKvStore* store,
                std::optional<SqliteKvStore::Salvage> recovered = std::nullopt);

// Checks the store now and recovers it when damaged (start-up calls this after the first frame).
void checkStore(QWidget* root, SqliteKvStore* store);
