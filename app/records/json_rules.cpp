/*
 * Decodes record fields from a parsed JSON tree by the numbered rules, and draws new record ids.
 * The jsonrules helpers look a key up in an object and treat a missing or null value as absent
 * through present. They then fall back to a default or throw FormatError on a wrong kind. numOf
 * and intOrNull turn numbers or numeric text into doubles or 64-bit wholes. newId joins a clock
 * reading, a shared counter and a random number, and setIdSourcesForTests swaps the clock and
 * random source and resets the counter so that ids can be predicted.
 */
#include "app/records/json_rules.h"

#include <QRandomGenerator>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Empty until setIdSourcesForTests fills it; while empty, newId reads the system clock instead.
std::function<qint64()>& idClock() {
  static std::function<qint64()> fn;
  return fn;
}
std::function<int()>& idRandom() {
  static std::function<int()> fn;
  return fn;
}
std::atomic<qint64> idCounter{0};  // ids are drawn on the threads that decode, too

// Parses [+-]digits or [+-]0x hexdigits; none on anything else or on overflow.
std::optional<qint64> parseWhole(const QString& raw) {
  // Worked example: " -0x1F " is trimmed, the sign sets negative, "0x" switches to base 16, the
  // magnitude is 31, and the result is -31.
  const QByteArray s = raw.trimmed().toLatin1();
  const char* p = s.constData();
  const char* end = p + s.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  // Needs at least one digit after "0x"; a bare "0x" stays base 10, from_chars stops at 'x', and
  // the next != end test gives none.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Refuses an empty digit run and a second sign, such as "+-5" or "--5".
  if (p == end || *p == '+' || *p == '-') return std::nullopt;
  quint64 magnitude = 0;
  const auto [next, ec] = std::from_chars(p, end, magnitude, base);
  if (ec != std::errc() || next != end) return std::nullopt;
  constexpr quint64 kMaxPositive = quint64(std::numeric_limits<qint64>::max());
  if (!negative) {
    if (magnitude > kMaxPositive) return std::nullopt;
    return qint64(magnitude);
  }
  // The negative side reaches one further: a magnitude of 9223372036854775808 maps to the minimum,
  // which -qint64(magnitude) could not hold.
  if (magnitude > kMaxPositive + 1) return std::nullopt;
  return magnitude == kMaxPositive + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

// Decimal floating point with surrounding white space and an optional exponent; 0 when
// unreadable, out of range or not finite.
double parseDouble(const QString& raw) {
  QByteArray s = raw.trimmed().toLatin1();
  const char* p = s.constData();
  const char* end = p + s.size();
  // from_chars refuses a leading '+', so one is stripped here; "++1" and "+-1" then read as 0,
  // while a leading '-' is left for from_chars.
  const bool plus = p != end && *p == '+';
  if (plus) ++p;
  if (p != end && (*p == '+' || (plus && *p == '-'))) return 0;
  // from_chars also reads "inf" and "nan": those are dropped by the finiteness test below.
  double v = 0;
  // General format takes fixed and exponent forms, so "1e3" reads as 1000.
  const auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec != std::errc() || next != end || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

double numOf(const Json& v) {
  // is_number_integer() is also true for unsigned values: test those first.
  if (v.is_number_unsigned()) return double(v.get<quint64>());
  if (v.is_number_integer()) return double(v.get<qint64>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? d : 0;
  }
  // Strings, booleans and other kinds go through their text: "2.5" gives 2.5, true dumps as "true"
  // and gives 0, and null gives empty text and 0.
  return parseDouble(textOf(v));
}

std::optional<qint64> intOrNull(const Json& v) {
  if (v.is_number_unsigned()) {
    const quint64 u = v.get<quint64>();
    if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    // Truncates toward zero, so -2.7 becomes -2.
    const double d = std::trunc(v.get<double>());
    // The range test also rejects NaN; 2^63 itself does not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return qint64(d);
  }
  // Numeric text follows parseWhole: "0x10" gives 16 and "1.5" gives none; booleans, arrays and
  // objects give none.
  if (v.is_string()) return parseWhole(jsonrules::str(v));
  return std::nullopt;
}

QString textOf(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return jsonrules::str(v);
  return QString::fromStdString(v.dump());
}

void setIdSourcesForTests(std::function<qint64()> micros, std::function<int()> random) {
  idClock() = std::move(micros);
  idRandom() = std::move(random);
  idCounter = 0;
}

// The parts are joined with no separator: clock 5000, counter 3 and random 42 give "5000342".
QString newId() {
  const qint64 micros = idClock() ? idClock()()
                                  : std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  // bounded(999) yields 0 to 998.
  const int random = idRandom() ? idRandom()() : int(QRandomGenerator::global()->bounded(999));
  return QString::number(micros) + QString::number(idCounter++) + QString::number(random);
}

namespace jsonrules {

// Missing and null both give nullptr, so every caller treats them alike.
const Json* present(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

void requireObject(const Json& j, const char* what) {
  if (!j.is_object()) throw FormatError(std::string(what) + " is not an object");
}

QString str(const Json& v) { return QString::fromStdString(v.get_ref<const std::string&>()); }

QString itemText(const Json& v) {
  if (v.is_string()) return str(v);
  return QString::fromStdString(v.dump());
}

QString text(const Json& obj, const char* key, const QString& def) {
  const Json* v = present(obj, key);
  if (!v) return def;
  if (!v->is_string()) throw FormatError(std::string("not a text: ") + key);
  return str(*v);
}

double number(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  return v ? numOf(*v) : 0;
}

std::optional<qint64> whole(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  return v ? intOrNull(*v) : std::nullopt;
}

qint64 whole(const Json& obj, const char* key, qint64 def) { return whole(obj, key).value_or(def); }

// Anything but boolean true reads false, including a number or a string, and raises no error.
bool flag(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Only an explicit false gives false; a missing key, null or any other kind gives true.
bool trueFlag(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return !(it != obj.end() && it->is_boolean() && !it->get<bool>());
}

std::optional<bool> optFlag(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw FormatError(std::string("not a flag: ") + key);
  return v->get<bool>();
}

std::optional<DateTime> date(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw FormatError(std::string("not a date text: ") + key);
  return DateTime::parse(str(*v));
}

DateTime dateOrNow(const Json& obj, const char* key) {
  const std::optional<DateTime> d = date(obj, key);
  return d ? *d : DateTime::now();
}

QString idValue(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  // A missing or null id draws a fresh one, so such a record gets a different id each time it is
  // decoded.
  if (!v) return newId();
  if (!v->is_string()) throw FormatError(std::string("not an id text: ") + key);
  return str(*v);
}

QStringList texts(const Json& obj, const char* key) {
  QStringList out;
  const Json* v = present(obj, key);
  if (!v) return out;
  if (!v->is_array()) throw FormatError(std::string("not a list: ") + key);
  out.reserve(qsizetype(v->size()));
  for (const Json& item : *v) out << itemText(item);
  return out;
}

QString textForm(const Json& obj, const char* key) {
  // Unlike present, this finds a null value, and textOf then gives empty text; numbers and objects
  // become their dumped JSON, so 3 becomes "3".
  const auto it = obj.find(key);
  return it == obj.end() ? QString() : textOf(*it);
}

// A non-finite value is stored as 0.0.
Json dbl(double v) { return Json(std::isfinite(v) ? v : 0.0); }

// None becomes a JSON null.
Json optWhole(const std::optional<qint64>& v) { return v ? Json(*v) : Json(); }

Json textList(const QStringList& list) {
  Json a = Json::array();
  a.get_ref<Json::array_t&>().reserve(size_t(list.size()));
  for (const QString& s : list) a.push_back(jsonText(s));
  return a;
}

}  // namespace jsonrules
