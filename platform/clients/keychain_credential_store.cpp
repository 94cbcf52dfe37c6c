/*
 * Runs QtKeychain jobs as coroutines for KeychainCredentialStore and keeps its memory fallback in
 * step with the keyring. A read prefers the memory copy, a write that the keyring accepts clears
 * that copy, a refused write stores it there, and a remove clears both. The make and run helpers
 * create each job with insecure fallback off and a deleter that calls deleteLater, so the job
 * still exists when its result is read. It also holds the process-wide store slot.
 */
#include "platform/clients/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>
#include <memory>

namespace {

// Runs a keyring job to its end; the job is deleted after its result was read.
template <typename JobT>
QCoro::Task<std::unique_ptr<JobT, void (*)(JobT*)>> run(
    std::unique_ptr<JobT, void (*)(JobT*)> job) {
  // Auto-delete is off so that the job outlives its finished signal; the unique_ptr's deleter
  // frees it later.
  job->setAutoDelete(false);
  job->start();
  co_await qCoro(job.get(), &QKeychain::Job::finished);
  co_return std::move(job);
}

template <typename JobT>
std::unique_ptr<JobT, void (*)(JobT*)> make(const QString& service, const QString& key) {
  auto* job = new JobT(service);
  job->setKey(key);
  job->setInsecureFallback(false);
  return {job, [](JobT* j) { j->deleteLater(); }};
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString service, QString key) {
  // The memory copy is checked first, because a secret the keyring refused exists only there.
  if (auto kept = fallback_.peek(service, key)) co_return kept;
  auto job = co_await run(make<QKeychain::ReadPasswordJob>(service, key));
  // Any error, including a missing entry, reads as none.
  if (job->error() != QKeychain::NoError) co_return std::nullopt;
  co_return job->textData();
}

QCoro::Task<bool> KeychainCredentialStore::write(QString service, QString key, QString secret) {
  auto job = make<QKeychain::WritePasswordJob>(service, key);
  job->setTextData(secret);
  job = co_await run(std::move(job));
  if (job->error() == QKeychain::NoError) {
    // The session copy is dropped so that a stale value cannot shadow the new keyring value in
    // read.
    co_await fallback_.remove(service, key);
    co_return true;
  }
  // No keyring: keep it for this session only.
  co_return co_await fallback_.write(service, key, secret);
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString service, QString key) {
  // The memory copy is cleared first, so it is gone even when the keyring delete fails.
  co_await fallback_.remove(service, key);
  auto job = co_await run(make<QKeychain::DeletePasswordJob>(service, key));
  // A missing entry counts as success, so removing an absent secret returns true.
  co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

namespace {
std::shared_ptr<CredentialStore>& slot() {
  // Built on first use; setCredentialStore swaps it, while callers that already hold the old
  // shared_ptr keep using the old store.
  static std::shared_ptr<CredentialStore> store = std::make_shared<KeychainCredentialStore>();
  return store;
}
}  // namespace

std::shared_ptr<CredentialStore> credentialStore() { return slot(); }
void setCredentialStore(std::shared_ptr<CredentialStore> store) { slot() = std::move(store); }
