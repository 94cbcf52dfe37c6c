#pragma once

// The system keyring through QtKeychain. When the keyring cannot be written the secret stays in
// this process's memory only: it is never written in clear to disk.

#include "platform/clients/memory_credential_store.h"

class KeychainCredentialStore : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString service, QString key) override;
  QCoro::Task<bool> write(QString service, QString key, QString secret) override;
  QCoro::Task<bool> remove(QString service, QString key) override;

 private:
  MemoryCredentialStore fallback_;  // secrets the keyring refused
};
