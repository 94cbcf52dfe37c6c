/*
 * Holds every value in an ordered map as a KvValue variant. UTF-8 bytes are stored as QString, and
 * a rows list is stored as KvRows with a text for each key in its order. setMany applies its
 * writes in sequence. transactions and rowsWritten let tests count writes, and failWrites makes
 * remove and setMany fail with the `failure` text. firstRows and rowReader keep the base defaults,
 * so they give none and null.
 */
#pragma once

// A key-value store held in memory only, for tests. Header only.

#include <QMap>

#include "platform/clients/kv_store.h"

class MemoryKvStore : public KvStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    // A rows list also reads as text: its row texts are joined into a JSON array, so rows with
    // texts 1 and 2 give "[1,2]", and no rows give "[]".
    if (const auto rows = getRows(key)) {
      QByteArray all("[");
      for (const KvRow& r : *rows) all += (all.size() > 1 ? "," : "") + r.second;
      return QString::fromUtf8(all + "]");
    }
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<QString>(*it)) return std::nullopt;
    return std::get<QString>(*it);
  }
  std::optional<bool> getBool(const QString& key) const override {
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<bool>(*it)) return std::nullopt;
    return std::get<bool>(*it);
  }
  // QMap returns its keys sorted, not in insertion order.
  QStringList keys() const override { return values_.keys(); }
  std::optional<QList<KvRow>> getRows(const QString& key) const override {
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<KvRows>(*it)) return std::nullopt;
    const KvRows& rows = std::get<KvRows>(*it);
    QList<KvRow> out;
    for (const QString& k : rows.order) out.append({k, rows.texts.value(k)});
    return out;
  }
  bool remove(const QString& key) override {
    if (failWrites) return fail();
    values_.remove(key);
    return true;
  }
  bool setMany(const QList<KvWrite>& writes) override {
    if (failWrites) return fail();
    for (const auto& [key, value] : writes) {
      if (const KvRows* rows = std::get_if<KvRows>(&value)) {
        KvRows kept;
        // The list previously under this key supplies the texts of rows that this write does not
        // resend.
        if (auto it = values_.find(key); it != values_.end() && std::holds_alternative<KvRows>(*it))
          kept = std::get<KvRows>(*it);
        KvRows next;
        next.order = rows->order;
        // Only keys in the new order are kept, so rows missing from it are dropped.
        for (const QString& k : rows->order) {
          if (rows->texts.contains(k))
            next.texts.insert(k, rows->texts.value(k));
          else if (kept.texts.contains(k))
            next.texts.insert(k, kept.texts.value(k));
          else
            return fail();
        }
        // Counts every text handed in, including texts for keys that are not in the order.
        rowsWritten += int(rows->texts.size());
        values_.insert(key, next);
      } else if (const QByteArray* utf8 = std::get_if<QByteArray>(&value))
        values_.insert(key, QString::fromUtf8(*utf8));
      else
        values_.insert(key, value);
    }
    // Counted once for each successful setMany call, not once for each value.
    ++transactions;
    return true;
  }
  QString lastError() const override { return error_; }
  KvProblem lastProblem() const override { return problem; }

  // Test hooks: count committed transactions, make every write fail.
  int transactions = 0;
  int rowsWritten = 0;
  bool failWrites = false;
  KvProblem problem = KvProblem::Other;  // what a failed write reports
  QString failure = QStringLiteral("The store cannot be written.");

 private:
  // Only the message is set here; lastProblem always reports `problem`, whether or not a write
  // failed.
  bool fail() {
    error_ = failure;
    return false;
  }
  QMap<QString, KvValue> values_;
  QString error_;
};
