#include "app/records/datetime.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <chrono>

namespace {

std::function<DateTime()>& nowOverride() {
  static std::function<DateTime()> fn;
  return fn;
}

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
constexpr qint64 kUnixEpochJulianDay = 2440588;
// Years a parsed date may have: microseconds since 1970 in 64 bits reach about 292,000 years
// either way, so differences and sums of such dates cannot overflow either.
constexpr int kMaxYear = 99999;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Civil fields read as UTC, to microseconds since the epoch.
qint64 utcFieldsToMicros(const DateTime& t) {
  const qint64 days = QDate(t.year, t.month, t.day).toJulianDay() - kUnixEpochJulianDay;
  return days * kMicrosPerDay +
         ((qint64(t.hour) * 60 + t.minute) * 60 + t.second) * kMicrosPerSecond + t.micro;
}

DateTime utcFromMicros(qint64 us) {
  const qint64 days = floorDiv(us, kMicrosPerDay);
  qint64 rest = us - days * kMicrosPerDay;
  const QDate d = QDate::fromJulianDay(days + kUnixEpochJulianDay);
  DateTime t;
  t.year = d.year();
  t.month = d.month();
  t.day = d.day();
  t.micro = int(rest % kMicrosPerSecond);
  rest /= kMicrosPerSecond;
  t.second = int(rest % 60);
  t.minute = int(rest / 60 % 60);
  t.hour = int(rest / 3600);
  t.utc = true;
  return t;
}

DateTime localFromMicros(qint64 us) {
  const qint64 ms = floorDiv(us, 1000);
  const QDateTime q = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  DateTime t = DateTime::fromQDateTime(q);
  t.micro += int(us - ms * 1000);
  return t;
}

QString pad(qint64 v, int width) {
  return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

}  // namespace

void setNowForTests(std::function<DateTime()> fn) { nowOverride() = std::move(fn); }

DateTime DateTime::now() {
  if (nowOverride()) return nowOverride()();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return localFromMicros(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

std::optional<DateTime> DateTime::parse(const QString& text) {
  // Date, optional time with optional fraction, optional zone; "T" or a space between. One per
  // thread: stored jobs are decoded on several.
  thread_local const QRegularExpression re(QStringLiteral(
      R"(^([+-]\d{6}|\d{4})-?(\d\d)-?(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  DateTime t;
  t.year = m.captured(1).toInt();
  if (t.year > kMaxYear || t.year < -kMaxYear) return std::nullopt;
  t.month = m.captured(2).toInt();
  t.day = m.captured(3).toInt();
  t.hour = m.captured(4).toInt();
  t.minute = m.captured(5).toInt();
  t.second = m.captured(6).toInt();
  const QString frac = m.captured(7);
  if (!frac.isEmpty()) t.micro = (frac.left(6) + QString(6, QLatin1Char('0'))).left(6).toInt();
  if (t.month < 1 || t.month > 12 || !QDate::isValid(t.year, t.month, t.day) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return std::nullopt;
  if (m.capturedLength(8) == 0) return t;
  qint64 offsetMinutes = 0;
  if (!m.captured(9).isEmpty()) {
    const int h = m.captured(10).toInt();
    const int mi = m.captured(11).toInt();
    if (h > 23 || mi > 59) return std::nullopt;
    offsetMinutes = (h * 60 + mi) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  const DateTime instant =
      utcFromMicros(utcFieldsToMicros(t) - offsetMinutes * 60 * kMicrosPerSecond);
  // The offset may carry the instant past the last year: it would not read back.
  if (instant.year > kMaxYear || instant.year < -kMaxYear) return std::nullopt;
  return instant;
}

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
  const bool isUtc = dt.timeSpec() == Qt::UTC ||
                     (dt.timeSpec() == Qt::TimeZone && dt.timeZone() == QTimeZone::utc());
  const QDateTime q = isUtc ? dt : dt.toLocalTime();
  DateTime t;
  t.year = q.date().year();
  t.month = q.date().month();
  t.day = q.date().day();
  t.hour = q.time().hour();
  t.minute = q.time().minute();
  t.second = q.time().second();
  t.micro = q.time().msec() * 1000;
  t.utc = isUtc;
  return t;
}

QString DateTime::toIso() const {
  QString s;
  s.reserve(30);
  if (year >= 0 && year <= 9999)
    s += pad(year, 4);
  else
    s += (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(qAbs(qint64(year)), 6);
  s += QLatin1Char('-') + pad(month, 2) + QLatin1Char('-') + pad(day, 2) + QLatin1Char('T') +
       pad(hour, 2) + QLatin1Char(':') + pad(minute, 2) + QLatin1Char(':') + pad(second, 2) +
       QLatin1Char('.') + pad(micro / 1000, 3);
  if (micro % 1000 != 0) s += pad(micro % 1000, 3);
  if (utc) s += QLatin1Char('Z');
  return s;
}

QDateTime DateTime::toQDateTime() const {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, micro / 1000),
                   utc ? Qt::UTC : Qt::LocalTime);
}

qint64 DateTime::toEpochMicros() const {
  if (utc) return utcFieldsToMicros(*this);
  return toQDateTime().toMSecsSinceEpoch() * 1000 + micro % 1000;
}

DateTime DateTime::toLocal() const { return utc ? localFromMicros(toEpochMicros()) : *this; }
