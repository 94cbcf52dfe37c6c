/*
 * Tests the helpers that prepare a job for learning. scrub replaces private details with
 * placeholders using general patterns and, optionally, the job's own values; privateValuesOf
 * collects those values from a ticket. splitVehicle splits vehicle text into year, make, model and
 * engine; learnCodes, learnFix and learnKey reduce a job to codes, a fix and a key; learnDocument
 * builds the typed field map of a case. The scrub cases fix both what is replaced and what must
 * stay, such as readings, part numbers and long words.
 */
#include "app/story/learning.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using K = PrivateValue::Kind;

// Names after a title or after "customer" become "customer"; phone, email and VIN forms become
// placeholders; order, invoice and tag numbers vanish with their label. The result is trimmed and
// runs of spaces collapsed, which is why a dangling comma remains.
TEST(Scrub, PatternsOfTheSharingService) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Call Mr. Smith at (555) 123-4567, RO# 5012", "Call customer at [phone],"},
      {"Customer Jane Doe brought it in, tag 12", "customer brought it in,"},
      {"mail jo.b+x@shop-1.co.uk now", "mail [email] now"},
      {"called 5551234567 and 1-555-123-4567.", "called [phone] and [phone]."},
      {"VIN 1HGCM82633A004352 and 1hgcm82633a004352", "VIN [vin] and [vin]"},
      {"WO 77 and invoice #1201 and work order 5", "and and"},
      // Readings and part numbers are not phone numbers; a long lower-case word is not a VIN.
      {"650 800 1500 rpm at idle", "650 800 1500 rpm at idle"},
      {"part 12345678901234 and 555-123-4567-01", "part 12345678901234 and 555-123-4567-01"},
      {"v2.555.123.4567", "v2.555.123.4567"},
      {"abcdefghjklmnprst", "abcdefghjklmnprst"},
      {" lots \t of\n\n blanks ", "lots of blanks"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scrub(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Job values match regardless of case and inner spacing: the name with extra spaces, the phone
// typed with spaces, the plate without its space and the VIN split in two all match.
TEST(Scrub, JobValuesInAnyCaseAndSpacing) {
  const QList<PrivateValue> job = {{K::Name, "Jane Doe"},
                                   {K::Phone, "(650) 222-3333"},
                                   {K::Email, "jane@doe.com"},
                                   {K::Vin, "5N1AT2MV7HC123456"},
                                   {K::Plate, "ABC 123"}};
  EXPECT_EQ(scrub("JANE   doe called from 650 222 3333 about plate abc123", job),
            "customer called from [phone] about plate [plate]");
  EXPECT_EQ(scrub("vin 5n1at2mv7 hc123456, mail JANE@DOE.COM", job), "vin [vin], mail [email]");
  // Whole words only: a value inside a longer word stays, and so does a reading that merely
  // shares digits with the phone.
  EXPECT_EQ(scrub("janedoes ABC1234 6502223333x", job), "janedoes ABC1234 6502223333x");
  // Values too short to tell from ordinary words are left to the patterns.
  EXPECT_EQ(scrub("alternator al ok 12", {{K::Name, "Al"}, {K::Phone, "12"}}),
            "alternator al ok 12");
}

// Values are trimmed, empty ones are skipped, and the order follows the fields. With the VIN
// empty, three values remain and the plate is third.
TEST(PrivateValuesOf, TheJobsCustomerAndVehicleFields) {
  Ticket t;
  t.customer = " Jane ";
  t.phone = "555";
  t.vin = "";
  t.plate = "XYZ9";
  const auto values = privateValuesOf(t);
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0].text, "Jane");
  EXPECT_EQ(values[2].kind, K::Plate);
}

// The year is taken only at the front, so "1979" at the end stays in the engine and the year is 0.
// Make abbreviations become full names, and a trailing VIN and some trim words are dropped from
// the model.
TEST(SplitVehicle, Examples) {
  const struct {
    const char* in;
    VehicleParts out;
  } cases[] = {
      {"2019 Ford F-150 3.5L V6 EcoBoost Crew", {"3.5L V6 EcoBoost", "Ford", "F-150", 2019}},
      {"Chevy Silverado 1500", {"", "Chevrolet", "Silverado 1500", 0}},
      {"2017 nissan Rogue SV AWD 5N1AT2MV7HC123456", {"", "Nissan", "Rogue SV", 2017}},
      {"vw Golf v6 1979", {"v6 1979", "Volkswagen", "Golf", 0}},
      {"2021 Mercedes-Benz GLE", {"", "Mercedes-Benz", "GLE", 2021}},
      {"", {"", "", "", 0}},
  };
  for (const auto& c : cases) {
    const VehicleParts got = splitVehicle(QString::fromUtf8(c.in));
    EXPECT_EQ(got, c.out) << c.in << " -> " << got.engine.toStdString() << "|"
                          << got.make.toStdString() << "|" << got.model.toStdString() << "|"
                          << got.year;
  }
}

// Codes are upper-cased, repeats dropped and dash suffixes cut. Standard codes come first in the
// order seen, then module-prefixed ones keep their case, and one with too many digits is skipped.
// At most 25 are kept: P1000 to P1029 give P1000 to P1024.
TEST(LearnCodes, OrderCaseRepeatsAndLimit) {
  EXPECT_EQ(learnCodes("p0420 P0420 U0100, ECM_u100 ECM_u1000 c1f71-87"),
            QStringList({"P0420", "U0100", "C1F71", "ECM_u100"}));
  QString many;
  for (int i = 0; i < 30; ++i) many += QStringLiteral("P%1 ").arg(1000 + i);
  const QStringList codes = learnCodes(many);
  ASSERT_EQ(codes.size(), 25);
  EXPECT_EQ(codes.last(), "P1024");
}

// learnFix joins "Replaced" and the trimmed part with the trimmed note, using one full stop
// between them; learnKey joins the fix and the first code with a bar. Blank part and empty note
// give an empty fix.
TEST(LearnFix, FixTextAndKey) {
  WarrantyInput w;
  w.replaced = " ECM ";
  w.codes = "ECM: P0192-00 Fuel rail pressure sensor circuit low";
  EXPECT_EQ(learnKey(learnFix(w), learnCodes(w.codes)), "Replaced ECM|P0192");
  w.correctionNote = "Programmed it. ";
  EXPECT_EQ(learnFix(w), "Replaced ECM. Programmed it.");
  w.replaced = "  ";
  EXPECT_EQ(learnFix(w), "Programmed it.");
  w.correctionNote.clear();
  EXPECT_EQ(learnFix(w), "");
}

// Fields come out in a fixed order. make is cut to 40 characters and codes to 25, and year 0 is
// still written as an integer value. findings and found are scrubbed with the case's private
// values, app is overwritten whatever was set, and created takes the given timestamp.
TEST(LearnDocument, FieldOrderCutsAndScrubbing) {
  LearnCase c;
  c.make = QString(50, u'M');
  c.model = "Rogue";
  c.engine = "";
  c.year = 0;
  for (int i = 0; i < 30; ++i) c.codes << QStringLiteral("P%1").arg(1000 + i);
  c.findings = {"Full scan", "Call Mr. Smith"};
  c.found = "Radio failed. Owner Jane Roe said so";
  c.app = "other";
  c.privateValues = {{K::Name, "Jane Roe"}};
  const Json doc = learnDocument(c, "Replaced radio", "2026-01-02T03:04:05.678Z");
  const Json& f = doc["fields"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : f.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"make", "model", "year", "engine", "codes", "findings",
                                            "found", "fix", "app", "created"}));
  EXPECT_EQ(f["make"]["stringValue"], std::string(40, 'M'));
  EXPECT_EQ(f["year"].dump(), R"({"integerValue":"0"})");
  EXPECT_EQ(f["codes"]["arrayValue"]["values"].size(), 25u);
  EXPECT_EQ(f["codes"]["arrayValue"]["values"][0].dump(), R"({"stringValue":"P1000"})");
  EXPECT_EQ(
      f["findings"].dump(),
      R"({"arrayValue":{"values":[{"stringValue":"Full scan"},{"stringValue":"Call customer"}]}})");
  EXPECT_EQ(f["found"]["stringValue"], "Radio failed. Owner customer said so");
  EXPECT_EQ(f["app"]["stringValue"], "velmora");
  EXPECT_EQ(f["created"].dump(), R"({"timestampValue":"2026-01-02T03:04:05.678Z"})");
}

// An invalid pattern never matches, so it would pass the other tests silently; only this check
// reveals it.
TEST(LearningPatterns, AllCompile) {
  for (const QRegularExpression& re : learning::_patterns())
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString() << re.errorString().toStdString();
}

}  // namespace
