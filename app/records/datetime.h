#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// A local date-time with microsecond precision. QDateTime keeps milliseconds only, and the
// stored form must round-trip exactly, so records hold this small value type instead.
// A value parsed from text with a zone ("Z" or an offset) is kept as the UTC instant and
// written back with a trailing "Z".
struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int micro = 0;     // 0..999999
  bool utc = false;  // true: the fields are UTC and the text form ends in "Z"

  // The current local time (or the time of the injected clock).
  static DateTime now();
  // Parses the written form, a date alone, a space instead of "T", and a trailing "Z" or
  // offset. Returns none for text that is not a date-time, and for a year beyond 99,999 either
  // way (so that nothing computed from a parsed date can overflow).
  static std::optional<DateTime> parse(const QString& text);
  static DateTime fromQDateTime(const QDateTime& dt);

  // "YYYY-MM-DDTHH:MM:SS.mmm" plus "uuu" when the microseconds are not zero, plus "Z" for UTC.
  QString toIso() const;
  // The same instant as a QDateTime (milliseconds), in local time unless `utc`.
  QDateTime toQDateTime() const;
  // Microseconds since the Unix epoch.
  qint64 toEpochMicros() const;
  // This instant as local time.
  DateTime toLocal() const;

  auto operator<=>(const DateTime& o) const = default;
  bool operator==(const DateTime& o) const = default;
};

// A date as a front desk types it, read against today's date: month/day/year ("3/14/2026",
// "3/14/26"), month/day for the next such date on or after today ("12/24"), the month's name
// ("Mar 14", "March 14 2026", "14 March 2026"), "2026-03-14", each with an optional weekday in
// front ("Sat 3/14/2026"). A weekday that does not match the date is refused. Either `date` is
// set, or `message` says why not and which form is expected.
struct TypedDate {
  std::optional<QDate> date;
  QString message;
  // The first of the month a refused text names with its year ("2/30/2026": February 2026).
  std::optional<QDate> month;
};
TypedDate readTypedDate(const QString& text, QDate today);

// Tests replace the clock; an empty function restores the system clock.
void setNowForTests(std::function<DateTime()> fn);
