#pragma once

// Protected credential storage: small secrets (refresh tokens) under a service and key, kept
// in the system keyring. Never written to the key-value store or to a log. Without a keyring
// a secret lives in memory only, for this run.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <optional>

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // None when there is no such secret or it cannot be read.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Both complete normally; a keyring that refuses keeps the value in memory only.
  virtual QCoro::Task<> write(QString key, QString secret) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Tests and devices without a keyring.
class MemorySecretStore : public SecretStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString secret) override;
  QCoro::Task<> remove(QString key) override;
  bool contains(const QString& key) const { return values_.contains(key); }

 private:
  QHash<QString, QString> values_;
};

// The system keyring through QtKeychain, under one service name.
class KeychainSecretStore : public SecretStore {
 public:
  explicit KeychainSecretStore(QString service);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString secret) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QString service_;
  MemorySecretStore fallback_;  // what the keyring refused, for this run only
};
