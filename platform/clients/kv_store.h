#pragma once

// The persistent key-value store: text and flag values under text keys, each change written
// through at once. Header only, so that code which is handed a store needs no link to the
// implementations.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

using KvValue = std::variant<QString, bool>;
using KvWrite = std::pair<QString, KvValue>;

class KvStore {
 public:
  virtual ~KvStore() = default;

  // A value stored as the other kind reads as none.
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual QStringList keys() const = 0;

  // Each returns false on failure and leaves the message in lastError().
  virtual bool setString(const QString& key, const QString& value) {
    return setMany({{key, KvValue(value)}});
  }
  virtual bool setBool(const QString& key, bool value) { return setMany({{key, KvValue(value)}}); }
  virtual bool remove(const QString& key) = 0;
  // Writes every value in one transaction: all of them or none.
  virtual bool setMany(const QList<KvWrite>& writes) = 0;

  virtual QString lastError() const = 0;
};
