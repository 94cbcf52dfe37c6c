/*
 * MemorySecretStore keeps secrets in a hash. KeychainSecretStore runs QtKeychain jobs under its
 * own service name and keeps a memory fallback. Its read checks memory first; its write stores in
 * the keyring and drops the memory copy, or keeps the secret in memory when the keyring refuses.
 * Its remove clears both, and neither write nor remove reports a failure to the caller.
 */
#include "platform/clients/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> MemorySecretStore::write(QString key, QString secret) {
  values_.insert(key, secret);
  co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key) {
  values_.remove(key);
  co_return;
}

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

namespace {

// Runs a keyring job to its end; the job deletes itself afterwards.
QCoro::Task<bool> runJob(QKeychain::Job* job) {
  // The job frees itself after finishing, so no caller may use the pointer after runJob.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a clear-text file
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  co_return job->error() == QKeychain::NoError;
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
  // A secret that the keyring refused is found only in the memory fallback.
  if (auto kept = co_await fallback_.read(key)) co_return kept;
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  // Auto-delete is off here so that textData can still be read after finished; deleteLater frees
  // the job afterwards.
  job->setAutoDelete(false);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  std::optional<QString> out;
  if (job->error() == QKeychain::NoError) out = job->textData();
  job->deleteLater();
  co_return out;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString secret) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(secret);
  // On success a leftover memory copy is removed so that read returns the keyring value; on
  // failure the secret is kept in memory for this run.
  if (co_await runJob(job))
    co_await fallback_.remove(key);
  else
    co_await fallback_.write(key, secret);
}

QCoro::Task<> KeychainSecretStore::remove(QString key) {
  // The memory copy goes first; the keyring result is ignored, so remove completes even when the
  // entry is missing or the keyring cannot be reached.
  co_await fallback_.remove(key);
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  co_await runJob(job);
}
