// Any text through the date-time reader. A date that reads back must be written in a form that
// reads back to the same value and the same text, and the arithmetic on it (microseconds since
// 1970, differences against the farthest dates, local time) must stay inside 64 bits, which the
// undefined-behaviour sanitizer checks.

#include "app/records/datetime.h"
#include "app/records/model.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzzText(data, size);
  // A typed date is taken or refused with a reason, and a taken one reads back as itself.
  const QDate today(2026, 12, 16);
  const TypedDate typed = readTypedDate(text, today);
  fuzzCheck(typed.date.has_value() != !typed.message.isEmpty(), "a typed date has no single answer",
            text.toStdString());
  if (typed.date) {
    const QString shown = QStringLiteral("%1/%2/%3")
                              .arg(typed.date->month())
                              .arg(typed.date->day())
                              .arg(typed.date->year());
    fuzzCheck(typed.date->year() < 1000 || readTypedDate(shown, today).date == typed.date,
              "a typed date does not read back", shown.toStdString());
  }

  const std::optional<DateTime> t = DateTime::parse(text);
  if (!t) return 0;
  const QString written = t->toIso();
  const std::optional<DateTime> back = DateTime::parse(written);
  fuzzCheck(back.has_value() && *back == *t, "the written form does not read back",
            written.toStdString());
  fuzzCheck(back->toIso() == written, "the written form changes", written.toStdString());

  const qint64 at = t->toEpochMicros();
  const DateTime first = *DateTime::parse(QStringLiteral("-099999-01-01T00:00:00Z"));
  const DateTime last = *DateTime::parse(QStringLiteral("+099999-12-31T23:59:59.999999Z"));
  volatile qint64 span = (at - first.toEpochMicros()) + (last.toEpochMicros() - at);
  (void)span;
  const DateTime local = t->toLocal();
  volatile qint64 drift = local.toEpochMicros() - at;
  (void)drift;

  // Clocked hours over the farthest span a stored punch can hold.
  Punch p;
  p.start = *t;
  p.end = t->utc ? last : last.toLocal();
  volatile double hours = p.hours();
  (void)hours;
  return 0;
}
