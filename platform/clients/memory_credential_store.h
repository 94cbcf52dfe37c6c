/*
 * Keeps every secret in one hash under a single name made of the service and the key. Each
 * coroutine completes without suspending. failWrites makes write return false without storing
 * anything, while read, peek and remove keep working.
 */
#pragma once

// Secrets held in memory only: for tests, and where no keyring can be reached. Header only.

#include <QHash>

#include "platform/clients/credential_store.h"

class MemoryCredentialStore : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString service, QString key) override {
    const auto it = secrets_.constFind(name(service, key));
    if (it == secrets_.constEnd()) co_return std::nullopt;
    co_return *it;
  }
  QCoro::Task<bool> write(QString service, QString key, QString secret) override {
    // Only write is affected; a secret stored before failWrites was set stays readable.
    if (failWrites) co_return false;
    secrets_.insert(name(service, key), secret);
    co_return true;
  }
  QCoro::Task<bool> remove(QString service, QString key) override {
    secrets_.remove(name(service, key));
    co_return true;
  }

  // Synchronous access for tests.
  std::optional<QString> peek(const QString& service, const QString& key) const {
    const auto it = secrets_.constFind(name(service, key));
    if (it == secrets_.constEnd()) return std::nullopt;
    return *it;
  }
  bool failWrites = false;

 private:
  static QString name(const QString& service, const QString& key) {
    // The separator character keeps service "a" with key "bc" apart from service "ab" with key
    // "c", as long as neither part contains that character.
    return service + QChar(u'\x1f') + key;
  }
  QHash<QString, QString> secrets_;
};
