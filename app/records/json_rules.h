#pragma once

// The decoding rules shared by every record's fromJson, and the encoder's helpers.
// Internal to app/records.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

namespace jsonrules {

// The value under `key`, or null when absent or JSON null.
const Json* present(const Json& obj, const char* key);

// Throws FormatError when `j` is not an object (every decoder takes one).
void requireObject(const Json& j, const char* what);

QString str(const Json& v);       // a JSON text as QString (v must be a string)
QString itemText(const Json& v);  // text form of a list item or map value: null -> "null"
QString text(const Json& obj, const char* key, const QString& def = {});  // rule 1
double number(const Json& obj, const char* key);                          // rule 2
std::optional<qint64> whole(const Json& obj, const char* key);            // rule 3
qint64 whole(const Json& obj, const char* key, qint64 def);               // rule 3 + default
bool flag(const Json& obj, const char* key);                              // rule 4
bool trueFlag(const Json& obj, const char* key);                          // rule 5
std::optional<bool> optFlag(const Json& obj, const char* key);            // rule 6
std::optional<DateTime> date(const Json& obj, const char* key);           // rule 7
DateTime dateOrNow(const Json& obj, const char* key);                     // rule 7, fallback now
QString idValue(const Json& obj, const char* key);                        // rule 8
QStringList texts(const Json& obj, const char* key);                      // rule 9, texts
QString textForm(const Json& obj, const char* key);                       // rule 10

// Rule 9 for records: every item must be an object and decode.
template <typename T>
QList<T> records(const Json& obj, const char* key) {
  QList<T> out;
  const Json* v = present(obj, key);
  if (!v) return out;
  if (!v->is_array()) throw FormatError(std::string("not a list: ") + key);
  out.reserve(qsizetype(v->size()));
  for (const Json& item : *v) {
    if (!item.is_object()) throw FormatError(std::string("list item not an object: ") + key);
    out.append(T::fromJson(item));
  }
  return out;
}

// Rule 9 for a list whose bad items are skipped (the shop's lists).
template <typename T>
QList<T> recordsSkippingBad(const Json& obj, const char* key) {
  QList<T> out;
  const Json* v = present(obj, key);
  if (!v) return out;
  if (!v->is_array()) throw FormatError(std::string("not a list: ") + key);
  for (const Json& item : *v) {
    if (!item.is_object()) continue;
    try {
      out.append(T::fromJson(item));
    } catch (const FormatError&) {
      // An unreadable item is dropped; the others load.
    }
  }
  return out;
}

// Encoding: keys are appended in the order written, without the ordered map's lookup.
inline void put(Json& obj, std::string key, Json value) {
  static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>())
      .emplace_back(std::move(key), std::move(value));
}
// Doubles always carry a decimal point; a non-finite value is written as 0.0 so the text
// decodes back to what it says.
Json dbl(double v);
Json optWhole(const std::optional<qint64>& v);
Json textList(const QStringList& list);
template <typename T>
Json list(const QList<T>& items) {
  Json a = Json::array();
  a.get_ref<Json::array_t&>().reserve(size_t(items.size()));
  for (const T& item : items) a.push_back(item.toJson());
  return a;
}

}  // namespace jsonrules
