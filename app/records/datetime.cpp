/*
 * Converts between the microsecond DateTime value, QDateTime, microseconds since the Unix epoch
 * and ISO text, and reads dates typed at the front desk. UTC fields are turned into epoch
 * microseconds and back with Julian day numbers and floor division. Local fields go through
 * QDateTime at millisecond precision, and the remaining microseconds are carried separately. parse
 * folds any zone offset into a UTC instant, toIso writes the forms parse reads, and now() uses an
 * injected clock when one is set. readTypedDate strips an optional weekday, tries four date forms
 * in a fixed order, then checks the date and the weekday.
 */
#include "app/records/datetime.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <chrono>

namespace {

// A function-local static, so the test clock exists on first use. While it holds an empty
// function, now() reads the system clock.
std::function<DateTime()>& nowOverride() {
  static std::function<DateTime()> fn;
  return fn;
}

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// The Julian day number of 1970-01-01: subtracting it turns a QDate's Julian day into days since
// the epoch.
constexpr qint64 kUnixEpochJulianDay = 2440588;
// Years a parsed date may have: microseconds since 1970 in 64 bits reach about 292,000 years
// either way, so differences and sums of such dates cannot overflow either.
constexpr int kMaxYear = 99999;

// Rounds toward negative infinity, where C++ division truncates toward zero. floorDiv(-1,
// kMicrosPerDay) is -1, not 0, so one microsecond before the epoch lands on 1969-12-31.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Civil fields read as UTC, to microseconds since the epoch.
qint64 utcFieldsToMicros(const DateTime& t) {
  // Example: 1970-01-02 00:00:01 gives 1 * 86,400,000,000 + 1,000,000 = 86,401,000,000.
  const qint64 days = QDate(t.year, t.month, t.day).toJulianDay() - kUnixEpochJulianDay;
  return days * kMicrosPerDay +
         ((qint64(t.hour) * 60 + t.minute) * 60 + t.second) * kMicrosPerSecond + t.micro;
}

DateTime utcFromMicros(qint64 us) {
  const qint64 days = floorDiv(us, kMicrosPerDay);
  // Because days was floored, rest is always in 0..kMicrosPerDay-1, even for instants before 1970.
  // For us = -1, rest is 86,399,999,999, which reads as 23:59:59.999999.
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
  // Fields built from epoch microseconds are UTC by construction.
  t.utc = true;
  return t;
}

DateTime localFromMicros(qint64 us) {
  // The milliseconds are floored, so the leftover added below is always 0..999. For us = -1, ms is
  // -1 and the leftover is 999, which gives micro 999999 of the previous second.
  const qint64 ms = floorDiv(us, 1000);
  const QDateTime q = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  // fromQDateTime sets micro to the milliseconds times 1000; only the sub-millisecond part is
  // added afterwards.
  DateTime t = DateTime::fromQDateTime(q);
  t.micro += int(us - ms * 1000);
  return t;
}

QString pad(qint64 v, int width) {
  // Zero-padded to at least `width` digits. A longer value is written in full, not cut.
  return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

}  // namespace

void setNowForTests(std::function<DateTime()> fn) { nowOverride() = std::move(fn); }

DateTime DateTime::now() {
  // The injected clock, when set, takes precedence over the system clock.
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
  // The text is trimmed, and the anchors make the pattern match the whole of it.
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  DateTime t;
  t.year = m.captured(1).toInt();
  // The year bound is checked before the year is used in any arithmetic.
  if (t.year > kMaxYear || t.year < -kMaxYear) return std::nullopt;
  t.month = m.captured(2).toInt();
  t.day = m.captured(3).toInt();
  // A missing time part captures an empty string, and the empty string converts to 0, so
  // "2026-03-14" reads as midnight.
  t.hour = m.captured(4).toInt();
  t.minute = m.captured(5).toInt();
  t.second = m.captured(6).toInt();
  const QString frac = m.captured(7);
  // Only the first six fraction digits are kept, padded on the right. ".5" becomes 500000, and
  // ".1234567" becomes 123456, truncated rather than rounded.
  if (!frac.isEmpty()) t.micro = (frac.left(6) + QString(6, QLatin1Char('0'))).left(6).toInt();
  // Only digits are captured, so no field can be negative; only the upper bounds and the calendar
  // need checking.
  if (t.month < 1 || t.month > 12 || !QDate::isValid(t.year, t.month, t.day) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return std::nullopt;
  // Group 8 is the whole zone suffix. Without it the fields are returned as written, as local time
  // with utc false.
  if (m.capturedLength(8) == 0) return t;
  qint64 offsetMinutes = 0;
  // Group 9 is the sign, and it is empty for "Z", so a "Z" suffix leaves the offset at zero.
  if (!m.captured(9).isEmpty()) {
    const int h = m.captured(10).toInt();
    const int mi = m.captured(11).toInt();
    if (h > 23 || mi > 59) return std::nullopt;
    // Example: "+05:30" is 330 minutes. 12:00+05:30 becomes 06:30 UTC, because the offset is
    // subtracted below.
    offsetMinutes = (h * 60 + mi) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  // utcFromMicros sets utc, so any zoned input comes back as UTC fields and is written with "Z".
  const DateTime instant =
      utcFromMicros(utcFieldsToMicros(t) - offsetMinutes * 60 * kMicrosPerSecond);
  // The offset may carry the instant past the last year: it would not read back.
  if (instant.year > kMaxYear || instant.year < -kMaxYear) return std::nullopt;
  return instant;
}

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
  // Only plain UTC, or a zone equal to UTC, keeps the fields as they are. Any other spec or zone
  // is converted to the machine's local time.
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
  // QDateTime holds milliseconds, so the microseconds are always a multiple of 1000 here.
  t.micro = q.time().msec() * 1000;
  t.utc = isUtc;
  return t;
}

QString DateTime::toIso() const {
  QString s;
  s.reserve(30);
  // Years 0..9999 take four digits. Any other year takes a sign and six digits: -44 is written
  // "-000044", and 12000 is written "+012000".
  if (year >= 0 && year <= 9999)
    s += pad(year, 4);
  else
    s += (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(qAbs(qint64(year)), 6);
  s += QLatin1Char('-') + pad(month, 2) + QLatin1Char('-') + pad(day, 2) + QLatin1Char('T') +
       pad(hour, 2) + QLatin1Char(':') + pad(minute, 2) + QLatin1Char(':') + pad(second, 2) +
       QLatin1Char('.') + pad(micro / 1000, 3);
  // Example: micro 123456 is written ".123456", while micro 123000 stays ".123".
  if (micro % 1000 != 0) s += pad(micro % 1000, 3);
  if (utc) s += QLatin1Char('Z');
  return s;
}

QDateTime DateTime::toQDateTime() const {
  // Microseconds below the millisecond are dropped here; toEpochMicros adds them back.
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, micro / 1000),
                   utc ? Qt::UTC : Qt::LocalTime);
}

qint64 DateTime::toEpochMicros() const {
  // UTC fields need no zone rules and are converted exactly.
  if (utc) return utcFieldsToMicros(*this);
  // Local fields go through the zone rules at millisecond precision. The sub-millisecond part that
  // toQDateTime dropped is then added back.
  return toQDateTime().toMSecsSinceEpoch() * 1000 + micro % 1000;
}

// A local value is returned unchanged.
DateTime DateTime::toLocal() const { return utc ? localFromMicros(toEpochMicros()) : *this; }

// ---- Typed dates ----

namespace {

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
// Monday comes first, so index + 1 matches QDate::dayOfWeek, where Monday is 1.
constexpr const char* kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};

// 1..count for a word that is a name of the list or its start of at least three letters
// ("Mar", "Sept", "Thurs"), else 0.
int nameIndex(const QString& word, const char* const* names, int count) {
  // Words shorter than three letters are refused, so "Ma" matches neither March nor May. The first
  // name the word begins wins: "Mar" gives 3.
  if (word.size() < 3) return 0;
  for (int i = 0; i < count; ++i)
    if (QString::fromLatin1(names[i]).startsWith(word, Qt::CaseInsensitive)) return i + 1;
  return 0;
}

int monthOf(const QString& word) { return nameIndex(word, kMonthNames, 12); }

int weekdayOf(const QString& word) {
  // "weds" is not the start of "Wednesday", so it is matched on its own; 3 is Wednesday in
  // Monday-first numbering.
  if (word.compare(QLatin1String("weds"), Qt::CaseInsensitive) == 0) return 3;
  return nameIndex(word, kWeekdayNames, 7);
}

QString expectedForm() {
  return QStringLiteral(
      "Type a date as month/day/year, such as 3/14/2026, 3/14/26, 3/14 or Mar 14 2026.");
}

}  // namespace

TypedDate readTypedDate(const QString& typed, QDate today) {
  QString text = typed;
  // Each whitespace character becomes a plain space before the text is simplified.
  for (QChar& c : text)
    if (c.isSpace()) c = QLatin1Char(' ');
  // simplified collapses runs of spaces and trims the ends, so the patterns below allow at most
  // one space between parts.
  text = text.simplified();

  static const QRegularExpression weekdayFirst(QStringLiteral("^([A-Za-z]+)\\.?,? +(.+)$"));
  int weekday = 0;
  // The leading word is taken as a weekday only when it names one. Otherwise the text stays whole,
  // so "Mar 14" still reaches the month-name forms. Example: "Sat, 3/14/2026" gives weekday 6 and
  // the text "3/14/2026".
  if (const auto m = weekdayFirst.match(text); m.hasMatch()) {
    if (const int w = weekdayOf(m.captured(1)); w > 0) {
      weekday = w;
      text = m.captured(2);
    }
  }

  // Backreference \2 makes the year use the same separator as the day, so "3/14-2026" does not
  // match. Years have either two or four digits.
  static const QRegularExpression numeric(
      QStringLiteral("^(\\d{1,2}) ?([/.-]) ?(\\d{1,2})(?: ?\\2 ?(\\d{4}|\\d{2}))?$"));
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
  static const QRegularExpression nameFirst(
      QStringLiteral("^([A-Za-z]+)\\.? ?(\\d{1,2})(?:st|nd|rd|th)?(?:,? ?(\\d{4}|\\d{2}))?$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression dayFirst(
      QStringLiteral("^(\\d{1,2})(?:st|nd|rd|th)? ([A-Za-z]+)\\.?(?:,? ?(\\d{4}|\\d{2}))?$"),
      QRegularExpression::CaseInsensitiveOption);
  int month = 0, day = 0, year = 0;
  QString yearText;
  // The forms are tried in order: ISO, numeric, month name first, then day first. Each else-if
  // declares its own `m`.
  if (const auto m = iso.match(text); m.hasMatch()) {
    year = m.captured(1).toInt();
    month = m.captured(2).toInt();
    day = m.captured(3).toInt();
    yearText = m.captured(1);
  } else if (const auto m = numeric.match(text); m.hasMatch()) {
    month = m.captured(1).toInt();
    day = m.captured(3).toInt();
    yearText = m.captured(4);
  } else if (const auto m = nameFirst.match(text); m.hasMatch() && monthOf(m.captured(1))) {
    month = monthOf(m.captured(1));
    day = m.captured(2).toInt();
    yearText = m.captured(3);
  } else if (const auto m = dayFirst.match(text); m.hasMatch() && monthOf(m.captured(2))) {
    month = monthOf(m.captured(2));
    day = m.captured(1).toInt();
    yearText = m.captured(3);
  } else {
    return {std::nullopt, expectedForm()};
  }
  // Only the ISO and numeric forms can give a month outside 1..12, because monthOf returns 1..12.
  // Example: "14/3/2026" reads "There is no month 14".
  if (month < 1 || month > 12)
    return {std::nullopt, QStringLiteral("There is no month %1: the month comes first, as in "
                                         "3/14/2026.")
                              .arg(month)};
  // month is within 1..12 here, so the index is in range.
  const QString monthName = QString::fromLatin1(kMonthNames[month - 1]);

  QDate date;
  if (!yearText.isEmpty()) {
    year = yearText.toInt();
    // Two-digit years are read as 20xx: "26" becomes 2026, and "99" becomes 2099.
    if (yearText.size() == 2) year += 2000;
    // A four-digit year of 0000 is refused with the generic message.
    if (year < 1) return {std::nullopt, expectedForm()};
    date = QDate(year, month, day);
    // Example: "2/30/2026" gives "February 2026 has 28 days." and sets the month field to
    // 2026-02-01.
    if (!date.isValid())
      return {std::nullopt,
              QStringLiteral("%1 %2 has %3 days.")
                  .arg(monthName)
                  .arg(year)
                  .arg(QDate(year, month, 1).daysInMonth()),
              QDate(year, month, 1)};
  } else {
    // Without a year: the next such date, today included (February 29 within eight years).
    const int most = month == 2 ? 29 : QDate(2001, month, 1).daysInMonth();
    // A day of 0 is refused here as well, with the same days-in-month message.
    if (day < 1 || day > most)
      return {std::nullopt, QStringLiteral("%1 has %2 days.").arg(monthName).arg(most)};
    // The first valid date not before today is taken, starting in today's year. Nine years are
    // enough to span any gap between leap days. Example: on 2026-03-15, "3/14" gives 2027-03-14,
    // and "3/15" gives today.
    for (int y = today.year(); y <= today.year() + 8 && !date.isValid(); ++y) {
      const QDate d(y, month, day);
      if (d.isValid() && d >= today) date = d;
    }
    if (!date.isValid()) return {std::nullopt, expectedForm()};
  }
  // dayOfWeek and the stored weekday both use Monday as 1. Example: "Fri 3/14/2026" reads
  // "3/14/2026 is a Saturday, not a Friday."
  if (weekday && date.dayOfWeek() != weekday)
    return {std::nullopt,
            QStringLiteral("%1/%2/%3 is a %4, not a %5.")
                .arg(date.month())
                .arg(date.day())
                .arg(date.year())
                .arg(QString::fromLatin1(kWeekdayNames[date.dayOfWeek() - 1]),
                     QString::fromLatin1(kWeekdayNames[weekday - 1])),
            QDate(date.year(), date.month(), 1)};
  return {date, QString()};
}
