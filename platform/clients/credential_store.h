#pragma once

// Protected storage for secrets (refresh tokens): the system keyring behind a small interface.
// A secret is named by a service and a key. Nothing here writes a secret in clear to disk.

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, or none when there is none or the keyring cannot be read.
  virtual QCoro::Task<std::optional<QString>> read(QString service, QString key) = 0;
  // False when the secret could not be kept at all.
  virtual QCoro::Task<bool> write(QString service, QString key, QString secret) = 0;
  virtual QCoro::Task<bool> remove(QString service, QString key) = 0;
};

// The process-wide store: the system keyring unless replaced (tests put in a memory one).
std::shared_ptr<CredentialStore> credentialStore();
void setCredentialStore(std::shared_ptr<CredentialStore> store);
