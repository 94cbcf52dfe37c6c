#include "app/cloud/cloud.h"

#include <QCoro/QCoroSignal>
#include <chrono>

Cloud& Cloud::i() {
  static Cloud* instance = new Cloud;
  return *instance;
}

QCoro::Task<> Cloud::start() {
  if (holdStart_) {
    co_await started();
    co_return;
  }
  lastError = QStringLiteral("Shop accounts are not available in this version.");
  available = false;
  endStart();
  co_return;
}

QCoro::Task<> Cloud::started() {
  if (!started_) co_await qCoro(this, &Cloud::startEnded, std::chrono::milliseconds{-1});
}

void Cloud::endStart() {
  started_ = true;
  Q_EMIT startEnded();
  bumpChanges();
}

QCoro::Task<> Cloud::pushAll() { co_return; }

QCoro::Task<> Cloud::deleteTicket(QString id) { co_return; }

QCoro::Task<> Cloud::openShop(std::optional<QString> shopId, QString name) {
  if (shopId) co_return;  // only an owner may view another shop, and there is none here
  viewShopId.reset();
  viewShopName.clear();
  bumpChanges();
}

void Cloud::bumpChanges() {
  ++changes_;
  Q_EMIT changed(changes_);
}

void Cloud::holdStartForTests() {
  started_ = false;
  holdStart_ = true;
}

void Cloud::finishStartForTests(bool isAvailable) {
  holdStart_ = false;
  available = isAvailable;
  endStart();
}

void Cloud::resetForTests() {
  started_ = true;
  holdStart_ = false;
  available = false;
  profile.reset();
  viewShopId.reset();
  viewShopName.clear();
  lastError.clear();
}
