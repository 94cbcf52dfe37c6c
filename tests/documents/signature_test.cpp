/*
 * Checks the text helpers behind signed consents: the timestamp format, the authorization wording
 * for each kind of form, which amount strings are read and which are refused, and decoding of the
 * stored base64 signature.
 */
#include "app/documents/signature.h"

#include <gtest/gtest.h>

#include "tests/documents/doc_fixtures.h"

using namespace fixtures;

TEST(ConsentText, StampOf) {
  // Month, day and hour have no leading zero but minutes do; hour 0 shows as 12 AM and hour 12 as
  // 12 PM.
  EXPECT_EQ(stampOf(at(2025, 3, 7, 0, 5)), "3/7/2025 12:05 AM");
  EXPECT_EQ(stampOf(at(2025, 3, 7, 12, 30)), "3/7/2025 12:30 PM");
  EXPECT_EQ(stampOf(at(2025, 3, 7, 13, 7)), "3/7/2025 1:07 PM");
  EXPECT_EQ(stampOf(at(2024, 12, 25, 23, 59)), "12/25/2024 11:59 PM");
  EXPECT_EQ(stampOf(at(2024, 1, 2, 11, 0)), "1/2/2024 11:00 AM");
}

TEST(ConsentText, AuthWording) {
  EXPECT_EQ(authWording("dropoff", 0),
            "I authorize the shop to inspect and diagnose this vehicle for the concerns listed, up "
            "to the amount shown, and to road test it as needed. No repairs will be done without "
            "my approval.");
  // Amounts get thousands separators and two decimals.
  EXPECT_EQ(authWording("estimate", 1234.5),
            "I approve the work marked Approved on this estimate for $1,234.50 plus tax and "
            "supplies. Work I declined will not be done.");
  EXPECT_EQ(
      authWording("pickup", 88),
      "I received my vehicle, reviewed the invoice for $88.00 and was given back any replaced "
      "parts I asked for.");
  // An unknown form kind reads as pickup, and a negative amount, like zero, falls back to "the
  // amount shown".
  EXPECT_EQ(authWording("loaner", -3), authWording("pickup", 0));
  EXPECT_TRUE(authWording("pickup", 0).contains("invoice for the amount shown"));
}

TEST(ConsentText, AmountsAreReadOrRefused) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1,234.50", 1234.5},
      {"1234.50", 1234.5},
      {" 80 ", 80},
      {"$ 80", 80},
      {"$1,000", 1000},
      {".5", 0.5},
      {"12.", 12},
      {"12,345,678.9", 12345678.9},
      {"abc", std::nullopt},
      {"1,23", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
      {"1e400", std::nullopt},
      {"nan", std::nullopt},
      {"1 234", std::nullopt},
  };
  // Commas must come in groups of three, a leading dollar sign may be followed by a space, outer
  // spaces are allowed but inner ones are not, and overflowing or non-numeric values such as nan
  // are refused.
  for (const auto& c : cases) {
    const auto v = parseAmount(QString::fromLatin1(c.text));
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
  }
}

TEST(ConsentText, SigBytes) {
  Auth a;
  // An empty signature, characters outside base64 and a non-ASCII tail after valid base64 all give
  // no bytes.
  EXPECT_FALSE(sigBytes(a));
  a.signature = "not base64!";
  EXPECT_FALSE(sigBytes(a));
  a.signature = QString::fromUtf8("aGVsbG8=é");
  EXPECT_FALSE(sigBytes(a));
  a.signature = "aGVsbG8=";
  ASSERT_TRUE(sigBytes(a));
  EXPECT_EQ(*sigBytes(a), "hello");
}
