/*
 * Decodes a VIN through the vPIC service. decodeVin normalizes the VIN and builds a strictly
 * encoded address under the base. It fetches that address under a whole-call deadline and a size
 * cap, parses the JSON without exceptions, and passes the object to vehicleFromVpic.
 * vehicleFromVpic joins the first result's year, make, model, trim and engine into one line. The
 * base and deadline overrides are process-wide statics for tests; a zero deadline means the 10 s
 * default.
 */
#include "app/services/vin.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "app/records/money.h"

#ifndef VELMORA_VPIC_URL
#define VELMORA_VPIC_URL "https://vpic.nhtsa.dot.gov"
#endif

namespace {

constexpr std::chrono::milliseconds kDeadline{10000};
// A real answer is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

QString& baseOverride() {
  static QString base;
  return base;
}

std::chrono::milliseconds& deadlineOverride() {
  static std::chrono::milliseconds ms{0};
  return ms;
}

QString field(const Json& result, const char* key) {
  auto it = result.find(key);
  // A missing key gives empty text. Values are trimmed so that blank fields drop out of the joined
  // line.
  return it == result.end() ? QString() : textOf(*it).trimmed();
}

// A word of the make as people write it: short all-capital words stay (BMW, GMC), the rest
// get one capital (NISSAN -> Nissan, MERCEDES-BENZ -> Mercedes-benz).
QString makeWord(const QString& w) {
  // "GMC" and "KIA" (three letters or fewer, all capitals) stay as they are, "NISSAN" becomes
  // "Nissan", and an empty word is returned unchanged.
  if (w.isEmpty() || (w.size() <= 3 && w == w.toUpper())) return w;
  return w.left(1).toUpper() + w.mid(1).toLower();
}

QString engineText(const Json& result) {
  bool ok = false;
  const double litres = field(result, "DisplacementL").toDouble(&ok);
  // A positive, finite displacement wins. Zero, negative, NaN or non-numeric text falls through to
  // the electrification level, where a level containing "bev" gives "EV" and anything else gives
  // empty.
  if (ok && std::isfinite(litres) && litres > 0) return fixedText(litres, 1) + QLatin1Char('L');
  const QString level = field(result, "ElectrificationLevel").toLower();
  return level.contains(QLatin1String("bev")) ? QStringLiteral("EV") : QString();
}

}  // namespace

QString vpicBase() {
  return baseOverride().isEmpty() ? QStringLiteral(VELMORA_VPIC_URL) : baseOverride();
}

void setVpicForTests(const QString& base, std::chrono::milliseconds deadline) {
  baseOverride() = base;
  deadlineOverride() = deadline;
}

QString vehicleFromVpic(const Json& answer) {
  if (!answer.is_object()) throw FormatError("the answer is not an object");
  auto results = answer.find("Results");
  // A missing or null Results means no match and gives empty text, not an error.
  if (results == answer.end() || results->is_null()) return {};
  if (!results->is_array()) throw FormatError("Results is not a list");
  if (results->empty()) return {};
  const Json& first = results->front();
  if (!first.is_object()) throw FormatError("the first result is not an object");

  const QString year = field(first, "ModelYear");
  const QString make = field(first, "Make");
  const QString model = field(first, "Model");
  const QString trim = field(first, "Trim");
  if (make.isEmpty() || model.isEmpty()) return {};

  // Each space-separated word is shaped alone, so "LAND ROVER" becomes "Land Rover". Empty parts
  // are skipped, so year "2019", make "NISSAN", model "Rogue", trim "SV" and engine "2.5L" join as
  // "2019 Nissan Rogue SV 2.5L", with no doubled spaces.
  QStringList words = make.split(QLatin1Char(' '));
  for (QString& w : words) w = makeWord(w);
  QStringList parts;
  for (const QString& p : {year, words.join(QLatin1Char(' ')), model, trim, engineText(first)})
    if (!p.isEmpty()) parts << p;
  return parts.join(QLatin1Char(' '));
}

QCoro::Task<QString> decodeVin(QString vin) {
  const QString normal = vin.trimmed().toUpper();
  // The length of 17 is checked after trimming, so surrounding whitespace does not disqualify a
  // VIN.
  if (normal.size() != 17) co_return QString();

  QString base = vpicBase();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // The VIN is one path segment whatever it holds: "/", "?" or "#" cannot reshape the request.
  const QByteArray address = base.toUtf8() + "/api/vehicles/DecodeVinValuesExtended/" +
                             QUrl::toPercentEncoding(normal) + "?format=json";
  // Strict parsing rejects a malformed base address, and nothing is sent then.
  const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
  if (!url.isValid()) co_return QString();

  QNetworkAccessManager network;
  // The guarded pointer turns null if the reply is deleted during the wait, which is checked after
  // it.
  QPointer<QNetworkReply> reply = network.get(QNetworkRequest(url));
  // setTransferTimeout only measures silence; the deadline covers the whole call.
  QTimer timer;
  timer.setSingleShot(true);
  // A timeout aborts the reply, which then finishes with an error and is turned away by the error
  // check below.
  QObject::connect(&timer, &QTimer::timeout, reply.data(), &QNetworkReply::abort);
  QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                   [r = reply.data()](qint64 received, qint64 total) {
                     // total is -1 when the size is unknown, so bytes already received are checked
                     // as well as the announced size.
                     if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) r->abort();
                   });
  const auto ms = deadlineOverride().count() > 0 ? deadlineOverride() : kDeadline;
  timer.start(ms);
  auto finished = qCoro(reply.data()).waitForFinished();
  co_await finished;
  timer.stop();
  if (!reply) co_return QString();
  // Deletion is deferred because the reply is still read below.
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status != 200) co_return QString();
  // Reading one byte past the cap is what lets the next line tell an oversized answer from one
  // exactly at the limit.
  const QByteArray body = reply->read(kMaxAnswerBytes + 1);
  if (body.size() > kMaxAnswerBytes) co_return QString();
  try {
    // With exceptions disabled, bad JSON comes back as a discarded value instead of throwing. Any
    // std::exception raised while reading the answer still yields empty text.
    const Json answer = Json::parse(body.begin(), body.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) co_return QString();
    co_return vehicleFromVpic(answer);
  } catch (const std::exception&) {
    co_return QString();
  }
}
