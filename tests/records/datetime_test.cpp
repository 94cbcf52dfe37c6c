/*
 * Tests for the record date-time type and for typed date entry. The parameterized suite feeds
 * `DateTime::parse` a table of texts and checks each value it reads and writes back. Separate
 * tests cover signed far-year forms, UTC and local conversion, and the replaceable clock behind
 * `DateTime::now()`. A fixture-based test shows a stored punch with an out-of-range year falling
 * back instead of wrapping. The last test reads front-desk date input against a fixed today and
 * checks each result or refusal message.
 */
#include "app/records/datetime.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "tests/records/records_fixture.h"

namespace {

// One table row: the text to parse, the value it must yield (nullopt when it must be refused), and
// the exact text `toIso()` must then produce; a null written form skips the write checks.
struct ParseCase {
  const char* text;
  std::optional<DateTime> want;
  const char* written;  // the text form of the parsed value
};

class DateTimeParse : public ::testing::TestWithParam<ParseCase> {};

// A fraction longer than six digits is cut, not rounded: ".1234567" reads as 123456 µs. The
// written form keeps three digits for whole milliseconds (".5" becomes ".500") and six otherwise.
TEST_P(DateTimeParse, ReadsAndWrites) {
  const auto got = DateTime::parse(QString::fromUtf8(GetParam().text));
  EXPECT_EQ(got, GetParam().want) << GetParam().text;
  if (got && GetParam().written) {
    EXPECT_EQ(got->toIso().toStdString(), GetParam().written);
    // Reparsing the written form must give the same value, so write and parse stay inverse even
    // for truncated fractions.
    EXPECT_EQ(DateTime::parse(got->toIso()), got);  // every written form reads back
  }
}

// Offsets are folded into a UTC value. "09:07:03.25+02:00" becomes 07:07:03.250Z, and "00:30+01"
// on Jan 1 moves back into the previous year. The limit is ±99999 after conversion, so
// "+099999-12-31T23:00:00-02:00" is refused because its UTC form falls in year 100000.
INSTANTIATE_TEST_SUITE_P(
    Forms, DateTimeParse,
    ::testing::Values(
        ParseCase{"2024-03-05T09:07:03.123", DateTime{2024, 3, 5, 9, 7, 3, 123000},
                  "2024-03-05T09:07:03.123"},
        ParseCase{"2024-03-05T09:07:03.123456", DateTime{2024, 3, 5, 9, 7, 3, 123456},
                  "2024-03-05T09:07:03.123456"},
        ParseCase{"2024-03-05T09:07:03.000001", DateTime{2024, 3, 5, 9, 7, 3, 1},
                  "2024-03-05T09:07:03.000001"},
        ParseCase{"2024-03-05T09:07:03.1234567", DateTime{2024, 3, 5, 9, 7, 3, 123456},
                  "2024-03-05T09:07:03.123456"},
        ParseCase{"2024-03-05T09:07:03.5", DateTime{2024, 3, 5, 9, 7, 3, 500000},
                  "2024-03-05T09:07:03.500"},
        ParseCase{"2024-03-05", DateTime{2024, 3, 5, 0, 0, 0, 0}, "2024-03-05T00:00:00.000"},
        ParseCase{"2024-03-05 09:07", DateTime{2024, 3, 5, 9, 7, 0, 0}, "2024-03-05T09:07:00.000"},
        ParseCase{"2024-03-05T09:07:03Z", DateTime{2024, 3, 5, 9, 7, 3, 0, true},
                  "2024-03-05T09:07:03.000Z"},
        ParseCase{"2024-03-05T09:07:03.25+02:00", DateTime{2024, 3, 5, 7, 7, 3, 250000, true},
                  "2024-03-05T07:07:03.250Z"},
        ParseCase{"2024-03-05T01:30:00-0530", DateTime{2024, 3, 5, 7, 0, 0, 0, true},
                  "2024-03-05T07:00:00.000Z"},
        ParseCase{"2024-01-01T00:30:00+01", DateTime{2023, 12, 31, 23, 30, 0, 0, true},
                  "2023-12-31T23:30:00.000Z"},
        ParseCase{"0999-01-02T03:04:05.006", DateTime{999, 1, 2, 3, 4, 5, 6000},
                  "0999-01-02T03:04:05.006"},
        ParseCase{"2024-02-29T23:59:59.999999", DateTime{2024, 2, 29, 23, 59, 59, 999999},
                  "2024-02-29T23:59:59.999999"},
        // not a date-time
        ParseCase{"", std::nullopt, nullptr}, ParseCase{"next tuesday", std::nullopt, nullptr},
        ParseCase{"2024-13-01", std::nullopt, nullptr},
        ParseCase{"2023-02-29", std::nullopt, nullptr},
        ParseCase{"2024-03-05T24:00:00", std::nullopt, nullptr},
        ParseCase{"2024-03-05T10:60", std::nullopt, nullptr},
        ParseCase{"2024-03-05T10:00:00+25:00", std::nullopt, nullptr},
        ParseCase{"2024-03-05T10:00:00 junk", std::nullopt, nullptr},
        ParseCase{"5", std::nullopt, nullptr},
        // Years the microsecond arithmetic cannot hold are refused, not wrapped around.
        ParseCase{"+300000-01-01T00:00:00Z", std::nullopt, nullptr},
        ParseCase{"-300000-01-01T00:00:00Z", std::nullopt, nullptr},
        ParseCase{"+100000-01-01", std::nullopt, nullptr},
        ParseCase{"+099999-12-31T23:00:00-02:00", std::nullopt, nullptr},  // a UTC year 100000
        ParseCase{"+099999-12-31T23:59:59.999999Z",
                  DateTime{99999, 12, 31, 23, 59, 59, 999999, true},
                  "+099999-12-31T23:59:59.999999Z"},
        ParseCase{"-099999-01-01T00:00:00", DateTime{-99999, 1, 1, 0, 0, 0, 0},
                  "-099999-01-01T00:00:00.000"}));

// Years outside four digits are written with a sign and six digits, such as -44 as "-000044", and
// they parse back unchanged.
TEST(DateTime, FarYearsUseTheSignedForm) {
  const DateTime far{12345, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(far.toIso(), "+012345-06-07T08:09:10.000011");
  EXPECT_EQ(DateTime::parse(far.toIso()), far);
  const DateTime bc{-44, 3, 15, 12, 0, 0, 0};
  EXPECT_EQ(bc.toIso(), "-000044-03-15T12:00:00.000");
  EXPECT_EQ(DateTime::parse(bc.toIso()), bc);
}

// 1970-01-02 UTC lies 86400 s after the epoch, plus 5 µs. `toLocal()` keeps that instant and the
// microseconds but clears the UTC flag. `toQDateTime()` drops the sub-millisecond part, giving
// 86400000 ms. 1500 ms maps back to second 1 with 500000 µs.
TEST(DateTime, UtcInstantsAndLocalTime) {
  const DateTime utc{1970, 1, 2, 0, 0, 0, 5, true};
  EXPECT_EQ(utc.toEpochMicros(), 86400LL * 1000000 + 5);
  const DateTime local = utc.toLocal();
  EXPECT_FALSE(local.utc);
  EXPECT_EQ(local.micro, 5);
  EXPECT_EQ(local.toEpochMicros(), utc.toEpochMicros());
  const QDateTime q = local.toQDateTime();
  EXPECT_EQ(q.toMSecsSinceEpoch(), 86400LL * 1000);
  EXPECT_EQ(DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc())),
            (DateTime{1970, 1, 1, 0, 0, 1, 500000, true}));
}

// An empty function restores the real clock. The reset must come before the real-clock checks,
// which expect a local time within 5 s of Qt's current time.
TEST(DateTime, InjectedClock) {
  setNowForTests([] { return DateTime{2030, 1, 1, 0, 0, 0, 0}; });
  EXPECT_EQ(DateTime::now(), (DateTime{2030, 1, 1, 0, 0, 0, 0}));
  setNowForTests({});
  const DateTime real = DateTime::now();
  EXPECT_FALSE(real.utc);
  EXPECT_GE(real.year, 2024);
  EXPECT_NEAR(double(real.toEpochMicros()), double(QDateTime::currentMSecsSinceEpoch()) * 1000,
              5e6);
}

}  // namespace

namespace {

using FarDates = RecordsTest;

// A stored punch with a year beyond what the arithmetic holds takes the date fall-back instead
// of being written back wrapped around, and its hours stay those of the fall-back.
TEST_F(FarDates, StoredPunchFallsBackInsteadOfOverflowing) {
  // The start year +300000 is out of range, so the start becomes the fixture's `fixedNow()`. The
  // next check shows it written as 09:07:03.123456, exactly one hour before the end.
  const Punch far = Punch::fromJson(
      parse(R"({"b":"Ana","i":"Ana","s":"+300000-01-01T00:00:00Z","e":"2024-03-05T10:07:03.123456"})"));
  EXPECT_EQ(far.start, fixedNow());
  EXPECT_EQ(dump(far.toJson()),
            R"({"b":"Ana","i":"Ana","s":"2024-03-05T09:07:03.123456","e":"2024-03-05T10:07:03.123456"})");
  EXPECT_DOUBLE_EQ(far.hours(), 1.0);
  // An out-of-range end reads as no end. The 1.0 hours then match the span from the start at
  // 08:07:03.123456 to the fixed now.
  const Punch farEnd = Punch::fromJson(parse(
      R"({"b":"Ana","i":"Ana","s":"2024-03-05T08:07:03.123456","e":"-300000-01-01T00:00:00"})"));
  EXPECT_FALSE(farEnd.end.has_value());
  EXPECT_DOUBLE_EQ(farEnd.hours(), 1.0);
}

}  // namespace

// What a front desk types into a date field, read on Wednesday 12/16/2026.
TEST(TypedDate, FrontDeskFormsAndRefusals) {
  // A fixed today makes year-less input deterministic: it takes the next such date on or after
  // today. 12/16 is today, 3/14 has passed and so goes to 2027, and 2/29 waits for the leap year
  // 2028.
  const QDate today(2026, 12, 16);
  const QString form =
      "Type a date as month/day/year, such as 3/14/2026, 3/14/26, 3/14 or Mar 14 2026.";
  // An empty message in a refused row means the general format hint `form` is expected instead.
  const struct {
    const char* typed;
    QDate date;           // accepted ...
    const char* message;  // ... or refused with this
  } cases[] = {
      {"3/14/2026", {2026, 3, 14}, ""},
      {"3/14/26", {2026, 3, 14}, ""},
      {"03-14-2026", {2026, 3, 14}, ""},
      {"2026-03-14", {2026, 3, 14}, ""},
      {"12/24", {2026, 12, 24}, ""},  // the next such date
      {"12/16", {2026, 12, 16}, ""},  // today is next
      {"3/14", {2027, 3, 14}, ""},
      {"2/29", {2028, 2, 29}, ""},
      {"Mar 14", {2027, 3, 14}, ""},
      {"March 14 2026", {2026, 3, 14}, ""},
      {"march 14, 2026", {2026, 3, 14}, ""},
      {"Sept 9th", {2027, 9, 9}, ""},
      {"14 March 2026", {2026, 3, 14}, ""},
      {"Sat 3/14/2026", {2026, 3, 14}, ""},
      {"Tuesday, Mar 3 2026", {2026, 3, 3}, ""},
      {"\u00a0Tue\u00a03/3/2026 ", {2026, 3, 3}, ""},
      {"Mon 3/3/2026", {}, "3/3/2026 is a Tuesday, not a Monday."},
      {"Fri 12/24", {}, "12/24/2026 is a Thursday, not a Friday."},
      {"2/30/2026", {}, "February 2026 has 28 days."},
      {"4/31", {}, "April has 30 days."},
      {"14/3/2026", {}, "There is no month 14: the month comes first, as in 3/14/2026."},
      {"", {}, ""},
      {"tomorrow", {}, ""},
      {"Marz 14", {}, ""},
      {"Xyz 3/3/2026", {}, ""},
      {"3/14/202", {}, ""},
      {"3/14-2026", {}, ""},
  };
  for (const auto& c : cases) {
    const TypedDate got = readTypedDate(QString::fromUtf8(c.typed), today);
    if (c.date.isValid()) {
      EXPECT_EQ(got.date, c.date) << c.typed << " " << got.message.toStdString();
      EXPECT_TRUE(got.message.isEmpty()) << c.typed;
    } else {
      EXPECT_EQ(got.date, std::nullopt) << c.typed;
      // Specific refusals name the actual fault, such as the real weekday, the month's day count
      // or a day-first order. Anything unreadable gets the general hint.
      EXPECT_EQ(got.message, *c.message ? QString::fromUtf8(c.message) : form) << c.typed;
    }
  }
}
