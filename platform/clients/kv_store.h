#pragma once

// The persistent key-value store: text and flag values under text keys, each change written
// through at once. Header only, so that code which is handed a store needs no link to the
// implementations.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// A list kept one element per row, so a save writes only the elements that changed. Its value
// reads as the JSON array of the rows' texts in list order.
struct KvRows {
  QStringList order;                 // every row's key, in list order; other rows are removed
  QHash<QString, QByteArray> texts;  // rows to (re)write: new or changed (UTF-8 JSON)
  bool orderUnchanged = false;       // the same order as this store's last write of the list
  // A short tag stored with each written row (none: no tag), so that a reader can pick rows
  // without decoding them (firstRows).
  QHash<QString, QString> tags;
};
using KvRow = std::pair<QString, QByteArray>;  // a row's key and text

// The rows a first screen needs of a list kept as rows.
struct KvFirstRows {
  QList<KvRow> rows;                 // in list order
  QHash<QString, qsizetype> counts;  // how many rows of the whole list carry each tag
};
// Reads every row of a list in list order, skipping the texts of the given keys (their rows
// come back with an empty text). Runs on any thread; none when the list cannot be read, or when
// `stop` (if given) is set while it reads.
using KvRowReader = std::function<std::optional<QList<KvRow>>(const QSet<QString>& skip,
                                                              const std::atomic_bool* stop)>;

// A text, a flag, a text already encoded as UTF-8 (large values skip a conversion), or a list
// kept as rows.
using KvValue = std::variant<QString, bool, QByteArray, KvRows>;
using KvWrite = std::pair<QString, KvValue>;

// What stood in the way of the last call that failed.
enum class KvProblem {
  None,
  DiskFull,  // no room left on the disk (or the store reached its size limit)
  ReadOnly,  // the file or its folder cannot be written
  Damaged,   // the file is not a store or its content is malformed
  Locked,    // another program holds the file
  Other,
};

class KvStore {
 public:
  virtual ~KvStore() = default;

  // A value stored as the other kind reads as none.
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  // A text value as UTF-8.
  virtual std::optional<QByteArray> getUtf8(const QString& key) const {
    auto s = getString(key);
    if (!s) return std::nullopt;
    return s->toUtf8();
  }
  virtual QStringList keys() const = 0;
  // The rows of a list kept as rows, in list order; none when `key` is not such a list.
  virtual std::optional<QList<KvRow>> getRows(const QString& key) const { return std::nullopt; }
  // The rows of a list kept as rows whose tag is not `rest`: at most `perTag` rows of each tag,
  // the first ones in list order. None when the store cannot tell (not such a list, or a row
  // written without a tag).
  virtual std::optional<KvFirstRows> firstRows(const QString& key, const QString& rest,
                                               int perTag) const {
    return std::nullopt;
  }
  // A reader of the whole list for another thread, with a connection of its own; null when the
  // store has none.
  virtual KvRowReader rowReader(const QString& key) const { return {}; }

  // Each returns false on failure and leaves the message in lastError().
  virtual bool setString(const QString& key, const QString& value) {
    return setMany({{key, KvValue(value)}});
  }
  virtual bool setBool(const QString& key, bool value) { return setMany({{key, KvValue(value)}}); }
  virtual bool remove(const QString& key) = 0;
  // Writes every value in one transaction: all of them or none.
  virtual bool setMany(const QList<KvWrite>& writes) = 0;

  virtual QString lastError() const = 0;
  virtual KvProblem lastProblem() const { return KvProblem::Other; }
  // Where the store keeps its data (a folder to name to the user), empty when nowhere on disk.
  virtual QString location() const { return {}; }
  // The folder or file of the store that cannot be written now, empty when none (or unknown).
  virtual QString unwritable() const { return {}; }
  // Whether setMany may run on another thread while this one goes on using the store.
  virtual bool writesAside() const { return false; }
};
