/*
 * Strips personal details from shop text and builds the anonymised fix-case document. One lazily
 * built Patterns set, shared by every function here, holds the compiled expressions. scrub removes
 * the job's own values first, longest first, then generic e-mail, phone, VIN, order-number and
 * titled-name shapes, and collapses blanks. splitVehicle reads year, make, model and engine from a
 * vehicle line, learnCodes collects trouble codes, learnFix and learnKey build the fix text and
 * its key, and learnDocument scrubs and truncates each field into a JSON body whose values are
 * wrapped in one-key objects naming their type.
 */
#include "app/story/learning.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "app/story/story.h"

namespace {

using story::plainSpaces;

QRegularExpression re(const char* pattern, bool ci = false) {
  return QRegularExpression(
      QString::fromUtf8(pattern),
      ci ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
}

struct Patterns {
  QRegularExpression email = re("[\\w.+-]+@[\\w-]+\\.[\\w.]+");
  // A phone number only as a whole number: not inside a longer run of digits, letters or a
  // dotted or dashed part number, and its groups joined by "-", "." or nothing (three numbers
  // apart, such as "650 800 1500 rpm", are readings). "(555) 123-4567" keeps its blank.
  QRegularExpression phone =
      re("(?<![\\w.+-])(?:\\+?1[.-]?|\\+?1\\s)?(?:\\(\\d{3}\\)\\s?|\\d{3}[.-]?)\\d{3}[.-]?\\d{4}"
         "(?![\\w-]|\\.\\d)");
  // Compiled case-insensitive so lower-case VINs are found too; replaceVins then drops the
  // 17-character words that are plain lower-case text.
  QRegularExpression vin = re("\\b[A-HJ-NPR-Z0-9]{17}\\b", true);
  QRegularExpression digit = re("\\d");
  QRegularExpression upperVin = re("^[A-HJ-NPR-Z0-9]{17}$");
  QRegularExpression order =
      re("\\b(RO|R\\.O\\.|WO|work order|tag|invoice|inv)\\s*#?\\s*\\d+\\b", true);
  QRegularExpression name =
      re("\\b(?i:customer|cust|mr|mrs|ms)\\.?\\s+[A-Z][a-z]+(\\s+[A-Z][a-z]+)?");
  QRegularExpression blanks = re("\\s+");
  // Accepts only years 1980 to 2049 as whole words.
  QRegularExpression year = re("\\b(19[89]\\d|20[0-4]\\d)\\b");
  QRegularExpression displacement = re("^\\d\\.\\d");
  QRegularExpression vee = re("^v\\d+$", true);
  QRegularExpression dtc = re("\\b[PCBU][0-9A-F]{4}\\b", true);
  // Matches forms like "ECM_u100": two to five capitals, an underscore, a lower-case letter and
  // exactly three digits not followed by a fourth.
  QRegularExpression moduleCode = re("\\b[A-Z]{2,5}_[a-z]\\d{3}(?![0-9])");
  QList<QRegularExpression> makes;

  // Builds one whole-word, case-insensitive pattern per kMakes entry at the same index, which
  // splitVehicle relies on to name the make; escaping keeps the "-" in "Mercedes-Benz" literal.
  Patterns() {
    for (const char* m : kMakes)
      makes << QRegularExpression(QStringLiteral("\\b") +
                                      QRegularExpression::escape(QString::fromUtf8(m)) +
                                      QStringLiteral("\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
  }
  // Order matters because splitVehicle takes the first entry that matches anywhere:
  // "Mercedes-Benz" precedes "Mercedes", so "Mercedes-Benz C300" removes the whole name.
  static constexpr const char* kMakes[] = {
      "Acura",     "Alfa Romeo",    "Audi",       "BMW",     "Buick",      "Cadillac",
      "Chevrolet", "Chevy",         "Chrysler",   "Dodge",   "Fiat",       "Ford",
      "Genesis",   "GMC",           "Honda",      "Hyundai", "Infiniti",   "Jaguar",
      "Jeep",      "Kia",           "Land Rover", "Lexus",   "Lincoln",    "Lucid",
      "Mazda",     "Mercedes-Benz", "Mercedes",   "Mini",    "Mitsubishi", "Nissan",
      "Polestar",  "Porsche",       "Ram",        "Rivian",  "smart",      "Subaru",
      "Tesla",     "Toyota",        "Volkswagen", "VW",      "Volvo"};
};

// Function-local static, so the patterns compile once, on first use.
const Patterns& pat() {
  static const Patterns p;
  return p;
}

QString makeName(const QString& listed) {
  if (listed == QLatin1String("Chevy")) return QStringLiteral("Chevrolet");
  if (listed == QLatin1String("Mercedes")) return QStringLiteral("Mercedes-Benz");
  if (listed == QLatin1String("VW")) return QStringLiteral("Volkswagen");
  return listed;
}

// Replaces every VIN-shaped word: in capitals as written, in any case when it holds a digit.
QString replaceVins(const QString& text, const QString& with) {
  QString out;
  qsizetype last = 0;
  auto it = pat().vin.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    const QString word = m.captured(0);
    // A 17-character word without a digit counts only when it is all capitals, so a long
    // lower-case word such as "internationalized" survives.
    if (!pat().digit.match(word).hasMatch() && !pat().upperVin.match(word).hasMatch()) continue;
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += with;
    last = m.capturedEnd();
  }
  // last stays 0 only when nothing was replaced, since any replacement moves it to a match end
  // beyond 0.
  if (last == 0) return text;
  out += QStringView(text).mid(last);
  return out;
}

// Name becomes the bare word "customer", the same word the titled-name pattern leaves.
QString token(PrivateValue::Kind kind) {
  switch (kind) {
    case PrivateValue::Kind::Name:
      return QStringLiteral("customer");
    case PrivateValue::Kind::Phone:
      return QStringLiteral("[phone]");
    case PrivateValue::Kind::Email:
      return QStringLiteral("[email]");
    case PrivateValue::Kind::Address:
      return QStringLiteral("[address]");
    case PrivateValue::Kind::Vin:
      return QStringLiteral("[vin]");
    case PrivateValue::Kind::Plate:
      return QStringLiteral("[plate]");
  }
  return {};
}

// A job value as a pattern: its letters and digits in any case, with any blanks or the usual
// separators between them, standing as a whole word. None for a value too short to be told from
// ordinary words and readings.
std::optional<QRegularExpression> valuePattern(const PrivateValue& v) {
  // Keeps only letters and digits; "555-123-4567" gives ten characters, so "5551234567" and "(555)
  // 123 4567" both match, with up to three separators between characters.
  QStringList chars;
  int digits = 0;
  for (QChar c : v.text) {
    if (!c.isLetterOrNumber()) continue;
    if (c.isDigit()) ++digits;
    chars << QRegularExpression::escape(QString(c));
  }
  // Fewer than three letters or digits, or a phone with fewer than seven digits, would also match
  // ordinary words and readings.
  if (chars.size() < 3) return std::nullopt;
  if (v.kind == PrivateValue::Kind::Phone && digits < 7) return std::nullopt;
  const QString pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") +
                          chars.join(QStringLiteral("[\\s.()'/+@_-]{0,3}")) +
                          QStringLiteral("(?![\\p{L}\\p{N}])");
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

QList<PrivateValue> privateValuesOf(const Ticket& t) {
  using K = PrivateValue::Kind;
  QList<PrivateValue> out;
  // Produces no Address values; blank fields are skipped and the rest are trimmed.
  const std::pair<K, const QString*> fields[] = {{K::Name, &t.customer},
                                                 {K::Phone, &t.phone},
                                                 {K::Email, &t.email},
                                                 {K::Vin, &t.vin},
                                                 {K::Plate, &t.plate}};
  for (const auto& [kind, text] : fields)
    if (!text->trimmed().isEmpty()) out << PrivateValue{kind, text->trimmed()};
  return out;
}

QString scrub(const QString& text, const QList<PrivateValue>& job) {
  const Patterns& p = pat();
  QString s = plainSpaces(text);
  // The job's own values first, longest first, so a name inside an e-mail address goes whole.
  QList<PrivateValue> values = job;
  // Stable, so values of equal length keep the job's order.
  std::stable_sort(values.begin(), values.end(), [](const PrivateValue& a, const PrivateValue& b) {
    return a.text.size() > b.text.size();
  });
  for (const PrivateValue& v : values)
    if (const auto pattern = valuePattern(v)) s.replace(*pattern, token(v.kind));
  s.replace(p.email, QStringLiteral("[email]"));
  s.replace(p.phone, QStringLiteral("[phone]"));
  s = replaceVins(s, QStringLiteral("[vin]"));
  // Order references such as "RO #12345" are removed outright, leaving blanks that the last step
  // collapses.
  s.replace(p.order, QString());
  // A title in any case followed by one or two capitalised words: "Mr. John Smith" becomes
  // "customer".
  s.replace(p.name, QStringLiteral("customer"));
  s.replace(p.blanks, QStringLiteral(" "));
  return s.trimmed();
}

VehicleParts splitVehicle(const QString& vehicle) {
  const Patterns& p = pat();
  VehicleParts out;
  // VINs become blanks first so none ends up among the model words.
  QString s = replaceVins(plainSpaces(vehicle), QStringLiteral(" ")).trimmed();
  // Only the first year is taken; it is cut out and replaced by a space so the neighbouring words
  // stay apart.
  if (const auto m = p.year.match(s); m.hasMatch()) {
    out.year = m.captured(1).toInt();
    s = (s.left(m.capturedStart()) + QLatin1Char(' ') + s.mid(m.capturedEnd())).trimmed();
  }
  // The first kMakes entry that matches anywhere in the text wins, not the earliest word in the
  // text.
  for (int i = 0; i < p.makes.size(); ++i) {
    const auto m = p.makes[i].match(s);
    if (!m.hasMatch()) continue;
    out.make = makeName(QString::fromUtf8(Patterns::kMakes[i]));
    s = (s.left(m.capturedStart()) + QLatin1Char(' ') + s.mid(m.capturedEnd())).trimmed();
    break;
  }
  const QStringList words = s.split(p.blanks, Qt::SkipEmptyParts);
  qsizetype engineAt = -1;
  // The engine starts at the first word beginning "digit.digit" or shaped like "V6": "2019 Ford
  // F-150 3.5L V6 EcoBoost" leaves "F-150 3.5L V6 EcoBoost", so model "F-150" and engine "3.5L V6
  // EcoBoost", at most three words; with no such word the model is the first two words.
  for (qsizetype i = 0; i < words.size() && engineAt < 0; ++i)
    if (p.displacement.match(words[i]).hasMatch() || p.vee.match(words[i]).hasMatch()) engineAt = i;
  if (engineAt >= 0) {
    out.model = words.mid(0, engineAt).join(QLatin1Char(' '));
    out.engine = words.mid(engineAt, 3).join(QLatin1Char(' '));
  } else {
    out.model = words.mid(0, 2).join(QLatin1Char(' '));
  }
  return out;
}

QStringList learnCodes(const QString& text) {
  QStringList out;
  QSet<QString> seen;
  auto add = [&](const QString& code) {
    // Caps the list at 25 and drops repeats; trouble codes are upper-cased before the check, so
    // "p0300" and "P0300" count once.
    if (out.size() < 25 && !seen.contains(code)) {
      seen.insert(code);
      out << code;
    }
  };
  // Trouble codes are collected before module codes so they take the slots first.
  for (auto it = pat().dtc.globalMatch(text); it.hasNext();) add(it.next().captured(0).toUpper());
  for (auto it = pat().moduleCode.globalMatch(text); it.hasNext();) add(it.next().captured(0));
  return out;
}

QString learnFix(const WarrantyInput& w) {
  QStringList parts;
  if (!w.replaced.trimmed().isEmpty()) parts << QStringLiteral("Replaced ") + w.replaced.trimmed();
  if (!w.correctionNote.trimmed().isEmpty()) parts << w.correctionNote.trimmed();
  return parts.join(QStringLiteral(". "));
}

// Example: fix "Replaced pump" with codes P0300 and P0301 gives "Replaced pump|P0300,P0301".
QString learnKey(const QString& fix, const QStringList& codes) {
  return fix + QLatin1Char('|') + codes.join(QLatin1Char(','));
}

namespace {
Json stringValue(const QString& s) { return Json{{"stringValue", s.toStdString()}}; }
Json arrayValue(const QStringList& items) {
  Json values = Json::array();
  for (const QString& s : items) values.push_back(stringValue(s));
  return Json{{"arrayValue", Json{{"values", values}}}};
}
// Truncates to n QChar units.
QString cut(const QString& s, int n) { return s.size() > n ? s.left(n) : s; }
}  // namespace

// Text fields are scrubbed against the case's private values and then cut, which are themselves
// never written; codes are only capped at 25, fix is only cut to 400, and year goes out as decimal
// text under "integerValue".
Json learnDocument(const LearnCase& c, const QString& fix, const QString& created) {
  const QList<PrivateValue>& job = c.privateValues;
  QStringList findings;
  // Takes the first 25 findings and scrubs each before cutting it, so truncation cannot split a
  // private value and let part of it escape the scrub.
  for (const QString& f : c.findings.mid(0, 25)) findings << cut(scrub(f, job), 120);
  Json fields = Json::object();
  fields["make"] = stringValue(cut(scrub(c.make, job), 40));
  fields["model"] = stringValue(cut(scrub(c.model, job), 60));
  fields["year"] = Json{{"integerValue", std::to_string(c.year)}};
  fields["engine"] = stringValue(cut(scrub(c.engine, job), 40));
  fields["codes"] = arrayValue(c.codes.mid(0, 25));
  fields["findings"] = arrayValue(findings);
  fields["found"] = stringValue(cut(scrub(c.found, job), 300));
  fields["fix"] = stringValue(cut(fix, 400));
  fields["app"] = stringValue(QStringLiteral("velmora"));
  fields["created"] = Json{{"timestampValue", created.toStdString()}};
  return Json{{"fields", fields}};
}

// Returns the fixed patterns followed by one pattern per maker, in kMakes order.
QList<QRegularExpression> learning::_patterns() {
  const Patterns& p = pat();
  QList<QRegularExpression> out = {p.email, p.phone, p.vin,       p.digit, p.upperVin,
                                   p.order, p.name,  p.blanks,    p.year,  p.displacement,
                                   p.vee,   p.dtc,   p.moduleCode};
  out << p.makes;
  return out;
}
