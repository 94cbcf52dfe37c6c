/*
 * Supplies the wording, titles and data of customer authorisations: the consent sentence for each
 * kind, a 12-hour time stamp, the decoded signature image, the fixed lists of kinds and ways, and
 * the parsing of a typed amount. The functions share no state and can be called in any order; the
 * two lists are function-level statics built on first use and returned by reference.
 */
#include "app/documents/signature.h"

#include <QRegularExpression>
#include <cmath>

#include "app/records/limits.h"
#include "app/records/money.h"

QString authWording(const QString& kind, double amount) {
  // A zero, negative or NaN amount fails the comparison, so the sentence names "the amount shown"
  // instead of a figure.
  const QString a = amount > 0 ? money(amount) : QStringLiteral("the amount shown");
  if (kind == QLatin1String("dropoff"))
    return QStringLiteral(
               "I authorize the shop to inspect and diagnose this vehicle for the concerns "
               "listed, up to %1, and to road test it as needed. No repairs will be done "
               "without my approval.")
        .arg(a);
  if (kind == QLatin1String("estimate"))
    return QStringLiteral(
               "I approve the work marked Approved on this estimate for %1 plus tax and "
               "supplies. Work I declined will not be done.")
        .arg(a);
  // Every kind other than "dropoff" and "estimate" gets this pickup sentence, including "pickup"
  // itself and any unknown kind.
  return QStringLiteral(
             "I received my vehicle, reviewed the invoice for %1 and was given back any "
             "replaced parts I asked for.")
      .arg(a);
}

QString stampOf(const DateTime& t) {
  // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM; the minute is zero-padded to two digits and
  // the other fields are not padded.
  const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return QStringLiteral("%1/%2/%3 %4:%5 %6")
      .arg(t.month)
      .arg(t.day)
      .arg(t.year)
      .arg(h12)
      .arg(t.minute, 2, 10, QChar('0'))
      .arg(t.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

std::optional<QByteArray> sigBytes(const Auth& auth) {
  if (auth.signature.isEmpty()) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(auth.signature.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 turns anything outside Latin-1 into "?", which the strict decoder refuses
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

QString authTitle(const QString& kind) {
  if (kind == QLatin1String("dropoff")) return QStringLiteral("Drop-off authorization");
  if (kind == QLatin1String("estimate")) return QStringLiteral("Estimate approval");
  if (kind == QLatin1String("pickup")) return QStringLiteral("Pickup and payment");
  return QStringLiteral("Authorization");
}

const QStringList& authKinds() {
  static const QStringList kinds{"dropoff", "estimate", "pickup"};
  return kinds;
}

const QStringList& authWays() {
  static const QStringList ways{"In person", "Phone", "Text", "Email"};
  return ways;
}

// Example: "$ 1,234.50" loses the dollar sign and the space after it, matches the grouped pattern,
// becomes "1234.50" and yields 1234.5. "1,23" matches neither pattern and yields none. "12." and
// ".5" pass the plain pattern.
std::optional<double> parseAmount(const QString& input) {
  QString s = input.trimmed();
  if (s.startsWith(QLatin1Char('$'))) s = s.mid(1).trimmed();
  // Thousands separators only where they belong: 1,234 and 12,345,678.50, not 1,23.
  static const QRegularExpression grouped(QStringLiteral("^-?\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
  static const QRegularExpression plain(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
  if (grouped.match(s).hasMatch())
    s.remove(QLatin1Char(','));
  else if (!plain.match(s).hasMatch())
    return std::nullopt;
  bool ok = false;
  const double v = s.toDouble(&ok);
  // The negated comparison also rejects NaN, and it rejects any value whose size is above
  // kMaxAmount.
  if (!ok || !(std::fabs(v) <= kMaxAmount)) return std::nullopt;
  return v;
}
