/*
 * Tests VIN decoding. vehicleFromVpic turns a decoder answer into vehicle text of year, make,
 * model, trim and engine, and is checked case by case with no network. decodeVin trims and
 * upper-cases the VIN, and requests it from the CannedHttp server installed by setVpicForTests
 * with a 400 ms deadline. It gives empty text on any failure. answer and result build the answer
 * shape: a count and a Results list whose first entry is used.
 */
#include "app/services/vin.h"

#include <QCoro/QCoroTask>

#include "tests/workspace/workspace_fixture.h"

namespace {

Json answer(const Json& first) { return Json{{"Count", 1}, {"Results", Json::array({first})}}; }

// litres is Json so that both string and numeric sizes can be passed; level defaults to empty,
// meaning not electric.
Json result(const char* year, const char* make, const char* model, const char* trim,
            const Json& litres, const char* level = "") {
  return Json{{"ModelYear", year},       {"Make", make},
              {"Model", model},          {"Trim", trim},
              {"DisplacementL", litres}, {"ElectrificationLevel", level}};
}

}  // namespace

TEST(VehicleFromVpic, AssemblesTheVehicleText) {
  // From the expected texts: an all-capital make of up to three letters stays as it is, and any
  // other becomes first letter upper and the rest lower. "bmw" gives "Bmw", a hyphen does not
  // start a new word, and a double space is kept. A size gets one decimal: "3" gives 3.0L and
  // "1.998" gives 2.0L. Battery-electric with no or zero size gives EV.
  const struct {
    Json answer;
    const char* expected;
  } cases[] = {
      {answer(result("2019", "NISSAN", "Rogue", "SV", "2.5")), "2019 Nissan Rogue SV 2.5L"},
      {answer(result("2020", "BMW", "X5", "", "3")), "2020 BMW X5 3.0L"},
      {answer(result("2018", "bmw", "330i", "", "1.998")), "2018 Bmw 330i 2.0L"},
      {answer(result("2021", "KIA", "Soul", "", "")), "2021 KIA Soul"},
      {answer(result("2021", "Kia", "Soul", "", "")), "2021 Kia Soul"},
      {answer(result("2017", "LAND ROVER", "Range Rover", "HSE", "")),
       "2017 Land Rover Range Rover HSE"},
      {answer(result("2016", "MERCEDES-BENZ", "C-Class", "", "")), "2016 Mercedes-benz C-Class"},
      {answer(result("2015", "GMC  TRUCK", "Sierra", "", "")), "2015 GMC  Truck Sierra"},
      // Electric: no displacement gives EV; a plug-in hybrid does not.
      {answer(result("2022", "TESLA", "Model 3", "", "", "BEV (Battery Electric Vehicle)")),
       "2022 Tesla Model 3 EV"},
      {answer(result("2022", "TESLA", "Model 3", "", "0", "BEV (Battery Electric Vehicle)")),
       "2022 Tesla Model 3 EV"},
      {answer(result("2022", "FORD", "Escape", "", "2.0", "BEV")), "2022 Ford Escape 2.0L"},
      {answer(result("2022", "TOYOTA", "Prius", "", "", "PHEV (Plug-in Hybrid Electric Vehicle)")),
       "2022 Toyota Prius"},
      // Engine sizes round half away from zero on the helper; junk sizes give no engine.
      {answer(result("2010", "FORD", "F-150", "", "2.45")), "2010 Ford F-150 2.5L"},
      {answer(result("2010", "FORD", "F-150", "", 4.6)), "2010 Ford F-150 4.6L"},
      {answer(result("2010", "FORD", "F-150", "", "-1")), "2010 Ford F-150"},
      {answer(result("2010", "FORD", "F-150", "", "inf")), "2010 Ford F-150"},
      {answer(result("2010", "FORD", "F-150", "", "nan")), "2010 Ford F-150"},
      {answer(result("2010", "FORD", "F-150", "", "1e999")), "2010 Ford F-150"},
      {answer(result("2010", "FORD", "F-150", "", "2.5 L")), "2010 Ford F-150"},
      // Wrong kinds of value become their text; missing or null values are empty.
      {answer(Json{{"ModelYear", 2019}, {"Make", "HONDA"}, {"Model", "Civic"}, {"Trim", nullptr}}),
       "2019 Honda Civic"},
      {answer(Json{{"Make", " HONDA "}, {"Model", " Civic "}}), "Honda Civic"},
      // No make or no model: nothing, even when the rest is known.
      {answer(result("2019", "", "Rogue", "SV", "2.5")), ""},
      {answer(result("2019", "NISSAN", "  ", "SV", "2.5")), ""},
      {Json{{"Results", Json::array()}}, ""},
      {Json{{"Results", nullptr}}, ""},
      {Json::object(), ""},
  };
  // The dump in the message names the failing case.
  for (const auto& c : cases)
    EXPECT_EQ(vehicleFromVpic(c.answer), QString::fromUtf8(c.expected)) << c.answer.dump();
}

// A wrong shape throws FormatError: Results that is not a list, a first entry that is not an
// object, or a top level that is a list. Results that is null or missing gives empty text instead.
TEST(VehicleFromVpic, RaisesOnAnswersOfTheWrongShape) {
  for (const Json& bad :
       {Json{{"Results", "none"}}, Json{{"Results", Json::object()}},
        Json{{"Results", Json::array({"x"})}}, Json{{"Results", Json::array({1})}}, Json::array()})
    EXPECT_THROW(vehicleFromVpic(bad), FormatError) << bad.dump();
}

class DecodeVinTest : public ::testing::Test {
 protected:
  // The deadline is short so the delayed case below fails fast; TearDown's empty address clears
  // this setting.
  void SetUp() override { setVpicForTests(server.base(), std::chrono::milliseconds(400)); }
  void TearDown() override { setVpicForTests(QString()); }
  // Blocks on the coroutine until it ends.
  QString decode(const QString& vin) { return QCoro::waitFor(decodeVin(vin)); }
  CannedHttp server;
};

TEST_F(DecodeVinTest, GoodAnswerAndTheRequestItMade) {
  server.body =
      QByteArray::fromStdString(answer(result("2019", "NISSAN", "Rogue", "SV", "2.5")).dump());
  // Surrounding spaces and the line break are trimmed and the letters upper-cased before the
  // request.
  EXPECT_EQ(decode(QStringLiteral("  5n1at2mv7kc123456 \n")), "2019 Nissan Rogue SV 2.5L");
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0],
            "GET /api/vehicles/DecodeVinValuesExtended/5N1AT2MV7KC123456?format=json HTTP/1.1");
}

TEST_F(DecodeVinTest, WrongLengthSendsNothing) {
  // Lengths 16 and 18, empty, and 17 spaces (which trim to nothing) are all rejected before any
  // request.
  for (const char* vin : {"5N1AT2MV7KC12345", "5N1AT2MV7KC1234567", "", "                 "})
    EXPECT_EQ(decode(QString::fromUtf8(vin)), QString()) << vin;
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(DecodeVinTest, TheVinStaysOneEscapedPathSegment) {
  server.body = QByteArray::fromStdString(answer(result("2019", "NISSAN", "Rogue", "", "")).dump());
  // The 17 characters are upper-cased, then percent-encoded as one path segment: '/' gives %2F,
  // '?' gives %3F, '=' gives %3D, '#' gives %23 and '%' gives %25, so "%2F1" becomes "%252F1".
  EXPECT_EQ(decode(QStringLiteral("../../X?a=b#c%2F1")), "2019 Nissan Rogue");
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0],
            "GET /api/vehicles/DecodeVinValuesExtended/..%2F..%2FX%3FA%3DB%23C%252F1"
            "?format=json HTTP/1.1");
}

TEST_F(DecodeVinTest, FailuresGiveTheEmptyText) {
  const QByteArray good =
      QByteArray::fromStdString(answer(result("2019", "NISSAN", "Rogue", "", "")).dump());
  const struct {
    const char* name;
    QByteArray status;
    QByteArray body;
    int delayMs;
  } cases[] = {
      {"404", "404 Not Found", good, 0},
      {"500", "500 Internal Server Error", good, 0},
      {"not JSON", "200 OK", "<html>busy</html>", 0},
      {"top level a list", "200 OK", "[1,2]", 0},
      {"Results of the wrong type", "200 OK", R"({"Results":"none"})", 0},
      {"first result not an object", "200 OK", R"({"Results":[7]})", 0},
      {"slower than the deadline", "200 OK", good, 1500},
      {"too large", "200 OK", good + QByteArray(2 * 1024 * 1024, ' '), 0},
  };
  // Every failure, including answer shapes that make vehicleFromVpic throw, a 1500 ms delay past
  // the 400 ms deadline, and a body padded by 2 MiB, must come back as empty text rather than an
  // exception.
  for (const auto& c : cases) {
    server.status = c.status;
    server.body = c.body;
    server.delayMs = c.delayMs;
    EXPECT_EQ(decode(QStringLiteral("5N1AT2MV7KC123456")), QString()) << c.name;
  }
}
