/*
 * Checks how the job records turn into JSON and back. Builders set every field of each record
 * type, and golden strings pin the exact key order, number format and which keys are left out.
 * Parameterized suites check the lenient reading rules one by one (numOf, intOrNull, textOf and
 * the per-field decoders of Ticket::fromJson), which wrong-typed values raise FormatError, and
 * that OrderedMap::setAll matches repeated set calls. Round-trip tests, title building and id
 * generation follow. Suites built on RecordsTest rely on its fixedNow() and on the fixed id that
 * appears wherever a record has to make up its own id.
 */
#include "app/records/model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <cmath>
#include <limits>

#include "app/records/money.h"
#include "tests/records/records_fixture.h"

namespace {

// kT1 has no fraction and is written with three zero digits. kT2 carries the fraction 250001 and
// is written with all six digits, so the goldens cover both written forms.
const DateTime kT1{2024, 3, 5, 8, 30, 0, 0};
const DateTime kT2{2024, 3, 5, 11, 45, 12, 250001};

// The arguments are kind, id, desc, partNo, qty, price and cost, matching the "FullLine" golden.
// The cost is positive, so the "cost" key is written.
Line fullLine() { return Line("part", "L1", "Brake pads", "PD-1", 2, 64.99, 31.5); }

// Every Rec field is set, including noParts and followedUp, which become the two trailing keys
// "np" and "fu" that an unset Rec leaves out.
Rec fullRec() {
  Rec r("Brakes", "Front pads and rotors replacement", "now");
  r.id = "R1";
  r.status = "approved";
  r.est = 120;
  r.note = "Grinding";
  r.media = {"a.jpg", "b.mp4"};
  r.item = "Front brake pads";
  r.hours = 1.5;
  r.partsPrice = 80.25;
  r.partNo = "RT-9";
  r.concern = "Noise when braking";
  r.cause = "Pads worn to 2 mm";
  r.correction = "Replaced pads and rotors";
  r.parts = {fullLine()};
  r.noParts = true;
  r.followedUp = "2024-03-06T10:00:00.000";
  return r;
}

// Each value differs from a default WarrantyInput: checks is not the default five, testDrive,
// showOps and caps are false where the defaults are true, and the other three flags are true.
WarrantyInput fullWarranty() {
  WarrantyInput w;
  w.concern = "Check engine light on";
  w.codes = "P0301, P0302";
  w.failure = "Ignition coil shorted";
  w.causeNote = "Cracked boot";
  w.checks = {"scan", "power", "ground"};
  w.replaced = "Ignition coil";
  w.oldPn = "OLD-1";
  w.newPn = "NEW-2";
  w.swBefore = "A1";
  w.swAfter = "A2";
  w.programmed = true;
  w.configured = true;
  w.calibrated = true;
  w.testDrive = false;
  w.correctionNote = "Cleared codes";
  w.qYear = "2018";
  w.qMake = "Toyota";
  w.qModel = "Camry";
  w.qText = "Coil bad";
  w.ops = "01-23";
  w.showOps = false;
  w.caps = false;
  w.sharedKey = "Coil bad|P0301";
  return w;
}

// The aggregate order of the members differs from the key order in the "FullAuth" golden (k, n, m,
// t, a, b, p). The golden therefore checks that the encoder sets its own order rather than
// following the member order.
Auth fullAuth() {
  return Auth{"estimate", "Dana Cole", "Phone", "Ann", "iVBORw0KGgo=", kT1, 412.5};
}

// Fills every Ticket field, including demo and the optional flags, so that the golden file and the
// round trips cover every key the encoder can write.
Ticket fullTicket() {
  Ticket t(QString("T1"), kT1);
  t.customer = "Dana Cole";
  t.phone = "555-0100";
  t.email = "dana@example.com";
  t.vehicle = "2018 Toyota Camry SE 2.5L";
  t.vin = "4T1B11HK5JU000001";
  t.mileageIn = "64,200";
  t.mileageOut = "64,212";
  t.ro = "5001";
  t.tech = "Sam";
  t.w = fullWarranty();
  // One mark with an mm value and one without, so the map holds both the three-key and the two-key
  // Mark form.
  t.mpi.set("Front brake pads", Mark("r", "2 mm", 2));
  t.mpi.set("Horn", Mark("g", ""));
  // "LF" is already one of the default tire spots, so set replaces its value in its first place
  // instead of appending a new entry.
  t.tires.set("LF", TireRead{5, 32, 2});
  t.specFront = 33;
  t.specRear = 36;
  t.align.set("pull", "Pulls left");
  t.align.set("Front camber L b", "-1.2");
  t.recs = {fullRec()};
  // The labor line passes no cost argument, so the ticket holds lines both with and without a cost
  // key.
  t.lines = {fullLine(), Line("labor", "L2", "Labor", "", 1.5, 120)};
  t.chat = {Msg{kT2, "Car is ready", "note", "Ann"}};
  t.chatEmail = "dana@example.com";
  t.invoiceNo = 1001;
  t.paid = true;
  t.payMethod = "Card";
  t.discount = 10;
  t.inspectNote = "Leaking valve cover";
  t.photos = {"p1.jpg"};
  t.stage = "closed";
  t.workOrder = 5001;
  t.tag = "12";
  t.advisor = "Ann";
  t.techUser = "Sam";
  t.partsUser = "Pat";
  t.advisorId = "Ann";
  t.techId = "Sam";
  t.partsId = "Pat";
  t.assignedTo = "Ann";
  t.assignedId = "Ann";
  t.walk.set("Front", {"w1.jpg", "w2.jpg"});
  t.windshieldCracked = false;
  t.spareTire = true;
  t.wheelLock = false;
  t.keys = 2;
  t.damage = "Dent on rear bumper";
  t.plate = "ABC123";
  t.concerns = {Concern{"Noise when braking", "Brake check"}};
  t.inspectDone = true;
  t.warrantyOnly = false;
  t.archived = true;
  t.archivedBy = "Ann";
  t.demo = true;
  t.auths = {fullAuth()};
  t.payments = {Payment("Card", 402.5, "Ann", "P1", kT2)};
  t.punches = {Punch{"Sam", "Sam", kT1, kT2}};
  t.corrections = {Msg{kT2, "Fixed mileage", "note", "Ann"}};
  t.closedAt = kT2;
  return t;
}

// Builds the path from the VELMORA_FIXTURES macro. It returns an empty array when the file cannot
// be opened, which the callers' isEmpty asserts turn into a clear failure. Trimming drops a
// trailing newline in the file so the text can be compared with dump() output.
QByteArray readFixture(const QString& name) {
  QFile f(QStringLiteral(VELMORA_FIXTURES "/records/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().trimmed();
}

// ---- Key order: golden texts for an empty and a full record of each type ----

struct Golden {
  // Used as the generated test name through the naming lambda at the end of the instantiation.
  const char* name;
  // Builds the record and encodes it, delayed until the test body runs so that the fixture's fixed
  // clock and id apply.
  std::function<Json()> encode;
  // The exact expected output of dump().
  const char* text;
};

// Combines the fixture with a Golden parameter, so each golden becomes its own named test.
class KeyOrder : public RecordsTest, public ::testing::WithParamInterface<Golden> {};

// This is an exact string comparison, so key order, "2.0" against "2" for doubles, null against a
// missing key, and every omitted optional key all have to match.
TEST_P(KeyOrder, EncodesTheFixedText) { EXPECT_EQ(dump(GetParam().encode()), GetParam().text); }

// The empty form of each record also shows its defaults. For example, a fresh WarrantyInput lists
// five checks with testDrive, showOps and caps true, and a Line built from its kind alone has qty
// 1.0 and no cost key.
INSTANTIATE_TEST_SUITE_P(
    Records, KeyOrder,
    ::testing::Values(
        Golden{"EmptyWarranty", [] { return WarrantyInput().toJson(); },
               R"({"concern":"","codes":"","failure":"","causeNote":"",)"
               R"("checks":["concern","scan","tsb","connector","power"],"replaced":"","oldPn":"",)"
               R"("newPn":"","swBefore":"","swAfter":"","programmed":false,"configured":false,)"
               R"("calibrated":false,"testDrive":true,"correctionNote":"","ops":"","showOps":true,)"
               R"("qYear":"","qMake":"","qModel":"","qText":"","sharedKey":"","caps":true})"},
        Golden{"FullWarranty", [] { return fullWarranty().toJson(); },
               R"({"concern":"Check engine light on","codes":"P0301, P0302",)"
               R"("failure":"Ignition coil shorted","causeNote":"Cracked boot",)"
               R"("checks":["scan","power","ground"],"replaced":"Ignition coil","oldPn":"OLD-1",)"
               R"("newPn":"NEW-2","swBefore":"A1","swAfter":"A2","programmed":true,)"
               R"("configured":true,"calibrated":true,"testDrive":false,)"
               R"("correctionNote":"Cleared codes","ops":"01-23","showOps":false,"qYear":"2018",)"
               R"("qMake":"Toyota","qModel":"Camry","qText":"Coil bad",)"
               R"("sharedKey":"Coil bad|P0301","caps":false})"},
        Golden{"EmptyTireRead", [] { return TireRead().toJson(); },
               R"({"t":null,"p":null,"b":null})"},
        Golden{"FullTireRead",
               [] {
                 // Unset TireRead fields are written as null in the empty golden, while Mark
                 // leaves out an unset mm entirely.
                 return TireRead{5, 32, 7}.toJson();
               },
               R"({"t":5,"p":32,"b":7})"},
        Golden{"EmptyMark", [] { return Mark().toJson(); }, R"({"g":"","n":""})"},
        Golden{"FullMark", [] { return Mark("r", "2 mm", 2).toJson(); },
               R"({"g":"r","n":"2 mm","mm":2})"},
        Golden{"EmptyLine", [] { return Line("fee").toJson(); },
               R"({"id":"170000000000000007","kind":"fee","desc":"","partNo":"","qty":1.0,)"
               R"("price":0.0})"},
        Golden{"FullLine", [] { return fullLine().toJson(); },
               R"({"id":"L1","kind":"part","desc":"Brake pads","partNo":"PD-1","qty":2.0,)"
               R"("price":64.99,"cost":31.5})"},
        Golden{"EmptyRec", [] { return Rec("Brakes", "Brake fluid flush", "soon").toJson(); },
               R"({"id":"170000000000000007","job":"Brake fluid flush","cat":"Brakes",)"
               R"("priority":"soon","status":"open","est":0.0,"note":"","media":[],"item":"",)"
               R"("hours":0.0,"partsPrice":0.0,"partNo":"","concern":"","cause":"",)"
               R"("correction":"","parts":[]})"},
        Golden{"FullRec", [] { return fullRec().toJson(); },
               R"({"id":"R1","job":"Front pads and rotors replacement","cat":"Brakes",)"
               R"("priority":"now","status":"approved","est":120.0,"note":"Grinding",)"
               R"("media":["a.jpg","b.mp4"],"item":"Front brake pads","hours":1.5,)"
               R"("partsPrice":80.25,"partNo":"RT-9","concern":"Noise when braking",)"
               R"("cause":"Pads worn to 2 mm","correction":"Replaced pads and rotors",)"
               R"("parts":[{"id":"L1","kind":"part","desc":"Brake pads","partNo":"PD-1",)"
               R"("qty":2.0,"price":64.99,"cost":31.5}],"np":true,)"
               R"("fu":"2024-03-06T10:00:00.000"})"},
        Golden{"EmptyPayment", [] { return Payment("Cash", 0).toJson(); },
               R"({"id":"170000000000000007","a":0.0,"m":"Cash","b":"",)"
               R"("t":"2024-03-05T09:07:03.123456"})"},
        Golden{"FullPayment", [] { return Payment("Card", 402.5, "Ann", "P1", kT2).toJson(); },
               R"({"id":"P1","a":402.5,"m":"Card","b":"Ann","t":"2024-03-05T11:45:12.250001"})"},
        Golden{"OpenPunch",
               [] {
                 // With no end time, the "e" key is left out rather than written as null.
                 return Punch{"Sam", "u1", kT1, std::nullopt}.toJson();
               },
               R"({"b":"Sam","i":"u1","s":"2024-03-05T08:30:00.000"})"},
        Golden{"ClosedPunch",
               [] {
                 // Both times are present, and each keeps its own written fraction length.
                 return Punch{"Sam", "u1", kT1, kT2}.toJson();
               },
               R"({"b":"Sam","i":"u1","s":"2024-03-05T08:30:00.000",)"
               R"("e":"2024-03-05T11:45:12.250001"})"},
        Golden{"EmptyAuth", [] { return Auth{}.toJson(); },
               R"({"k":"","n":"","m":"","t":"1970-01-01T00:00:00.000","a":0.0,"b":"","p":""})"},
        Golden{"FullAuth", [] { return fullAuth().toJson(); },
               R"({"k":"estimate","n":"Dana Cole","m":"Phone","t":"2024-03-05T08:30:00.000",)"
               R"("a":412.5,"b":"Ann","p":"iVBORw0KGgo="})"},
        Golden{"EmptyConcern", [] { return Concern{}.toJson(); }, R"({"t":"","s":""})"},
        Golden{"FullConcern",
               [] {
                 // Concern keys are the one-letter "t" and "s", in member order.
                 return Concern{"Noise", "Brake check"}.toJson();
               },
               R"({"t":"Noise","s":"Brake check"})"},
        Golden{"EmptyMsg", [] { return Msg{}.toJson(); },
               R"({"t":"1970-01-01T00:00:00.000","x":"","k":"note","f":""})"},
        Golden{"FullMsg",
               [] {
                 // A Msg with every field set. The empty form shows "note" as the default kind and
                 // a zero time written as the epoch.
                 return Msg{kT2, "Call me", "customer", "Dana"}.toJson();
               },
               R"({"t":"2024-03-05T11:45:12.250001","x":"Call me","k":"customer","f":"Dana"})"},
        Golden{"EmptyTicket", [] { return Ticket().toJson(); },
               R"({"id":"170000000000000007","created":"2024-03-05T09:07:03.123456",)"
               R"("customer":"","phone":"","email":"","vehicle":"","vin":"","mileageIn":"",)"
               R"("mileageOut":"","ro":"","tech":"","w":{"concern":"","codes":"","failure":"",)"
               R"("causeNote":"","checks":["concern","scan","tsb","connector","power"],)"
               R"("replaced":"","oldPn":"","newPn":"","swBefore":"","swAfter":"",)"
               R"("programmed":false,"configured":false,"calibrated":false,"testDrive":true,)"
               R"("correctionNote":"","ops":"","showOps":true,"qYear":"","qMake":"",)"
               R"("qModel":"","qText":"","sharedKey":"","caps":true},"mpi":{},)"
               R"("tires":{"LF":{"t":null,"p":null,"b":null},"RF":{"t":null,"p":null,"b":null},)"
               R"("LR":{"t":null,"p":null,"b":null},"RR":{"t":null,"p":null,"b":null},)"
               R"("SP":{"t":null,"p":null,"b":null}},"specFront":35,"specRear":35,"align":{},)"
               R"("recs":[],"lines":[],"chat":[],"chatEmail":"","invoiceNo":null,"paid":false,)"
               R"("payMethod":"","discount":0.0,"inspectNote":"","photos":[],"stage":"writeup",)"
               R"("workOrder":null,"tag":"","advisor":"","techUser":"","partsUser":"",)"
               R"("advisorId":"","techId":"","partsId":"","assignedTo":"","assignedId":"",)"
               R"("walk":{},"windshieldCracked":null,"spareTire":null,"wheelLock":null,)"
               R"("keys":null,"damage":"","plate":"","concerns":[],"inspectDone":false,)"
               R"("warrantyOnly":false,"archived":false,"archivedBy":"","auths":[],)"
               R"("payments":[],"punches":[],"corrections":[],"closedAt":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The full ticket is too long for an inline golden, so its expected text lives in a fixture file
// that the round-trip suite also decodes.
TEST_F(RecordsTest, FullTicketMatchesItsGoldenFile) {
  const QByteArray golden = readFixture("golden_full_job.json");
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(dump(fullTicket().toJson()), golden.toStdString());
}

// A default ticket has 55 keys. Setting demo adds one key, and it goes between archivedBy and
// auths rather than at the end, so positions 49 to 51 are checked directly.
TEST_F(RecordsTest, TicketKeyCountAndDemoPlacement) {
  Ticket t;
  EXPECT_EQ(t.toJson().size(), 55u);
  t.demo = true;
  const Json j = t.toJson();
  ASSERT_EQ(j.size(), 56u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys[49], "archivedBy");
  EXPECT_EQ(keys[50], "demo");
  EXPECT_EQ(keys[51], "auths");
  EXPECT_EQ(j["demo"], true);
}

// The rate a job was invoiced at is written last and only when known: a job stored before it was
// kept reads and writes as before, and one that has it keeps it.
TEST_F(RecordsTest, InvoiceRateIsKeptLastOnlyWhenKnown) {
  // Starts from a default ticket so that the text before invoicing has no invoiceRate key.
  Ticket t;
  Shop shop;
  shop.laborRate = 142.5;
  const std::string before = dump(t.toJson());
  // markInvoiced with a shop rate of 142.5 makes the encoder add a 56th key holding that rate.
  markInvoiced(t, 1001, shop);
  const Json j = t.toJson();
  ASSERT_EQ(j.size(), 56u);
  // The key must be the very last one, after closedAt.
  EXPECT_EQ(std::prev(j.end()).key(), "invoiceRate");
  EXPECT_EQ(j["invoiceRate"], 142.5);
  EXPECT_EQ(Ticket::fromJson(j).invoiceRate, 142.5);
  // Decoding text written without the key reads the rate as 0. Re-encoding gives back the same
  // bytes, so a zero rate writes no key.
  Ticket old = Ticket::fromJson(Json::parse(before));
  EXPECT_EQ(old.invoiceRate, 0);
  EXPECT_EQ(dump(old.toJson()), before);
  Ticket noRate;
  // A default Shop leaves the ticket's rate at zero, so its encoding again has no invoiceRate key.
  markInvoiced(noRate, 1002, Shop());  // no shop rate yet: nothing to keep
  EXPECT_FALSE(noRate.toJson().contains("invoiceRate"));
}

// A Rec with neither noParts nor followedUp set writes 16 keys. Setting both adds "np" and "fu",
// with "fu" last.
TEST_F(RecordsTest, OptionalKeysOfRecAndLine) {
  Rec r("Brakes", "Pads", "now");
  EXPECT_EQ(r.toJson().size(), 16u);
  r.noParts = true;
  r.followedUp = "2024-03-06T10:00:00.000";
  const Json j = r.toJson();
  ASSERT_EQ(j.size(), 18u);
  EXPECT_EQ(std::prev(j.end()).key(), "fu");
  // Zero, negative and NaN costs all leave the "cost" key out. The streamed cost names the failing
  // value.
  for (double cost : {0.0, -3.0, std::nan("")})
    EXPECT_FALSE(Line("part", "L", "", "", 1, 1, cost).toJson().contains("cost")) << cost;
}

// ---- Decoding rules ----

struct NumCase {
  // JSON text to parse before handing the value to numOf.
  const char* json;
  double want;
};
// Parameterized over NumCase. No fixture is needed because numOf depends on no clock or id.
class NumOfRule : public ::testing::TestWithParam<NumCase> {};
TEST_P(NumOfRule, ReadsLeniently) {
  const double got = numOf(Json::parse(GetParam().json));
  // The finite check comes first, so a NaN result fails clearly instead of only through the
  // equality check.
  EXPECT_TRUE(std::isfinite(got));
  EXPECT_DOUBLE_EQ(got, GetParam().want) << GetParam().json;
}
// Valid numeric text may have surrounding spaces, a sign, an exponent, or a leading or trailing
// dot. Any text not wholly a decimal number (for example "1.5abc", "+-1", "0x10") reads as 0, as
// do null, booleans, arrays and objects. Text naming NaN or infinity, or overflowing a double such
// as "1e999", also gives 0. The largest unsigned 64-bit integer is read as the nearest double.
INSTANTIATE_TEST_SUITE_P(
    Rule2, NumOfRule,
    ::testing::Values(
        NumCase{"12.5", 12.5}, NumCase{"7", 7}, NumCase{"-3", -3},
        NumCase{"18446744073709551615", 18446744073709551615.0}, NumCase{R"("12.5")", 12.5},
        NumCase{R"(" 12.5 ")", 12.5}, NumCase{R"("1e3")", 1000}, NumCase{R"("-2")", -2},
        NumCase{R"("+1.5")", 1.5}, NumCase{R"(".5")", 0.5}, NumCase{R"("5.")", 5},
        // fallbacks
        NumCase{"null", 0}, NumCase{"true", 0}, NumCase{"false", 0}, NumCase{R"("")", 0},
        NumCase{R"("abc")", 0}, NumCase{R"("1.5abc")", 0}, NumCase{R"("+-1")", 0},
        NumCase{R"("0x10")", 0}, NumCase{"[1]", 0}, NumCase{"{}", 0},
        // never NaN or infinity
        NumCase{R"("nan")", 0}, NumCase{R"("NaN")", 0}, NumCase{R"("inf")", 0},
        NumCase{R"("-Infinity")", 0}, NumCase{R"("1e999")", 0}, NumCase{R"("-1e999")", 0}));

// A Json built directly from a non-finite double, which parsing cannot produce, still reads as 0.
TEST(NumOfRule, NonFiniteNumbersReadAsZero) {
  EXPECT_EQ(numOf(Json(std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(numOf(Json(std::numeric_limits<double>::infinity())), 0);
  EXPECT_EQ(numOf(Json(-std::numeric_limits<double>::infinity())), 0);
}

struct IntCase {
  // JSON text for intOrNull.
  const char* json;
  // nullopt where the value must not read as a whole number.
  std::optional<qint64> want;
};
class IntOrNullRule : public ::testing::TestWithParam<IntCase> {};
// Compares the optional directly, so a wrong value and a missing value both fail.
TEST_P(IntOrNullRule, ReadsWholeNumbers) {
  EXPECT_EQ(intOrNull(Json::parse(GetParam().json)), GetParam().want) << GetParam().json;
}
// The exact 64-bit bounds. Both must read back, and one step past either must give nullopt.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// A JSON number with a fraction is cut toward zero (12.9 gives 12, -12.9 gives -12), but text with
// a fraction such as "1001.9" gives nullopt. Text may be hex, including a negative "-0x10" giving
// -16, but not exponent form. A JSON number in exponent form such as 9.2e18 is accepted when whole
// and in range. Anything beyond the 64-bit signed range, whether text, hex or number, gives
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Rule3, IntOrNullRule,
    ::testing::Values(
        IntCase{"12", 12}, IntCase{"12.9", 12}, IntCase{"-12.9", -12}, IntCase{R"("1001")", 1001},
        IntCase{R"(" 42 ")", 42}, IntCase{R"("-7")", -7}, IntCase{R"("+7")", 7},
        IntCase{R"("0x1F")", 31}, IntCase{R"("-0x10")", -16},
        IntCase{"9.2e18", 9200000000000000000LL}, IntCase{R"("9223372036854775807")", kMax},
        IntCase{R"("-9223372036854775808")", kMin}, IntCase{"-9223372036854775808", kMin},
        // fallbacks
        IntCase{R"("1001.9")", std::nullopt}, IntCase{R"("abc")", std::nullopt},
        IntCase{R"("")", std::nullopt}, IntCase{R"("0x")", std::nullopt},
        IntCase{R"("1e3")", std::nullopt}, IntCase{"null", std::nullopt},
        IntCase{"true", std::nullopt}, IntCase{"[]", std::nullopt}, IntCase{"{}", std::nullopt},
        // out of the 64-bit range
        IntCase{R"("9223372036854775808")", std::nullopt},
        IntCase{R"("-9223372036854775809")", std::nullopt},
        IntCase{R"("0x8000000000000000")", std::nullopt},
        IntCase{"9223372036854775808", std::nullopt}, IntCase{"18446744073709551615", std::nullopt},
        IntCase{"1e19", std::nullopt}, IntCase{"-1e19", std::nullopt},
        IntCase{R"("nan")", std::nullopt}, IntCase{R"("inf")", std::nullopt}));

// Non-finite doubles held directly give nullopt rather than a clamped bound.
TEST(IntOrNullRule, NonFiniteNumbersAreNone) {
  EXPECT_EQ(intOrNull(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
  EXPECT_EQ(intOrNull(Json(std::numeric_limits<double>::infinity())), std::nullopt);
}

// A reader's whole object set at once gives the map that setting its entries one by one gives:
// first places kept, a repeated key's last value, keys found on either side of the size from which
// they are hashed, and the map usable as before afterwards.
TEST(OrderedMapSetAll, MatchesSettingOneByOne) {
  // Gives the half-open range from up to to, so numbers(0, 16) has exactly 16 keys.
  auto numbers = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  };
  // Takes the first list by value and appends the second, so repeats can be placed after a run of
  // fresh keys.
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // One scenario: how many keys are set one at a time first, then the key indexes passed to setAll
  // in order.
  struct Case {
    int before;  // entries k0 .. k(before-1) set first
    std::vector<int> keys;
  };
  // The cases around 16 sit on either side of the size given in the comments, so the switch to
  // hashed lookup happens before, during or after setAll.
  const Case cases[] = {
      {0, {}},
      {0, {1, 2, 1, 3, 2}},
      {5, {0, 4, 6, 7, 6}},                        // repeats of entries already there
      {0, numbers(0, 16)},                         // exactly the hashed size
      {0, join(numbers(0, 15), {3, 14, 0})},       // repeats keep it below that size
      {0, join(numbers(0, 15), {3, 15, 15, 16})},  // crosses it on the last entries
      {10, join(numbers(8, 26), {9, 25, 12})},
      {20, {3, 25, 3, 19, 30}},                    // already hashed
  };
  // Both maps get the same prefix through set. Only the remaining entries differ in how they
  // arrive: one by one for "one", all together through setAll for "all".
  for (const Case& c : cases) {
    OrderedMap<int> one, all;
    for (int i = 0; i < c.before; ++i) {
      one.set(QStringLiteral("k%1").arg(i), -i);
      all.set(QStringLiteral("k%1").arg(i), -i);
    }
    std::vector<OrderedMap<int>::Entry> entries;
    // Counting up gives each repeat of a key a new value, so the test can tell whether the last
    // value won.
    int value = 100;
    for (int k : c.keys) {
      one.set(QStringLiteral("k%1").arg(k), value);
      entries.emplace_back(QStringLiteral("k%1").arg(k), value++);
    }
    // Receives duplicates in the same order that "one" saw them through set.
    all.setAll(entries);
    SCOPED_TRACE(testing::Message() << "before " << c.before << ", " << c.keys.size() << " keys");
    // Checked before the values, because a different key order would make the per-key comparison
    // misleading.
    ASSERT_EQ(all.keys(), one.keys());
    // get returns a pointer. The -999 fallback turns a missing key into a value mismatch instead
    // of a null dereference.
    for (const QString& k : one.keys()) EXPECT_EQ(all.get(k) ? *all.get(k) : -999, one.value(k));
    // A key never set must be absent whether or not the map has switched to hashing.
    EXPECT_EQ(all.get("k999"), nullptr);
    // Still a working map: a key set again stays in place, a new one goes last, one removed is gone.
    for (OrderedMap<int>* m : {&one, &all}) {
      // keys().last() needs a non-empty list, and the first case leaves both maps empty.
      if (!m->isEmpty()) m->set(m->keys().last(), 7);
      m->set("new", 8);
      // Removes "k3" whether or not it is present, so removing a missing key must also leave both
      // maps alike.
      m->remove("k3");
    }
    ASSERT_EQ(all.keys(), one.keys());
    for (const QString& k : one.keys()) EXPECT_EQ(all.value(k, -999), one.value(k));
    EXPECT_FALSE(all.contains("k3"));
  }
}

// Null gives empty text and a string gives its raw text without quotes. Numbers, booleans and
// arrays give their compact JSON text.
TEST(TextOfRule, GivesTheTextFormOfAnyValue) {
  EXPECT_EQ(textOf(Json()), "");
  EXPECT_EQ(textOf(Json("x")), "x");
  EXPECT_EQ(textOf(Json::parse("7")), "7");
  EXPECT_EQ(textOf(Json::parse("7.5")), "7.5");
  EXPECT_EQ(textOf(Json::parse("true")), "true");
  EXPECT_EQ(textOf(Json::parse(R"([1,"a"])")), R"([1,"a"])");
}

// Each rule through a real decoder: the JSON object, then what the field must read.
struct FieldCase {
  // Test name suffix.
  const char* name;
  // The object passed to Ticket::fromJson.
  const char* json;
  // Asserts on the decoded ticket. Several fields can be checked in one case.
  std::function<void(const Ticket&)> check;
};
class TicketFieldRules : public RecordsTest, public ::testing::WithParamInterface<FieldCase> {};
// Decodes through the real Ticket decoder, so each rule is checked in the context where it is
// used.
TEST_P(TicketFieldRules, Decodes) {
  GetParam().check(Ticket::fromJson(Json::parse(GetParam().json)));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TicketFieldRules,
    ::testing::Values(
        // rule 1 text
        FieldCase{"TextGiven", R"({"customer":"Dana"})",
                  [](const Ticket& t) { EXPECT_EQ(t.customer, "Dana"); }},
        FieldCase{"TextNull", R"({"customer":null,"stage":null})",
                  [](const Ticket& t) {
                    // A null text field counts as missing and takes the field default, which for
                    // stage is "writeup" rather than empty.
                    EXPECT_EQ(t.customer, "");
                    EXPECT_EQ(t.stage, "writeup");
                  }},
        // rule 2 double
        FieldCase{"DoubleFromText", R"({"discount":"12.5"})",
                  [](const Ticket& t) { EXPECT_EQ(t.discount, 12.5); }},
        FieldCase{"DoubleFromFlag", R"({"discount":true})",
                  [](const Ticket& t) { EXPECT_EQ(t.discount, 0); }},
        // rule 3 whole number
        FieldCase{"WholeFromText", R"({"invoiceNo":"1001","workOrder":1001.9,"keys":"abc"})",
                  [](const Ticket& t) {
                    // The invoice number text becomes 1001, the workOrder number 1001.9 is cut to
                    // 1001, and unreadable keys text leaves the field unset.
                    EXPECT_EQ(t.invoiceNo, 1001);
                    EXPECT_EQ(t.workOrder, 1001);
                    EXPECT_EQ(t.keys, std::nullopt);
                  }},
        FieldCase{"WholeTextWithFraction", R"({"invoiceNo":"1001.9"})",
                  [](const Ticket& t) { EXPECT_EQ(t.invoiceNo, std::nullopt); }},
        FieldCase{"WholeDefault", R"({"specFront":"x","specRear":"1e999"})",
                  [](const Ticket& t) {
                    // These whole-number fields fall back to their default of 35, not 0, both for
                    // non-numeric text and for the out-of-range "1e999".
                    EXPECT_EQ(t.specFront, 35);
                    EXPECT_EQ(t.specRear, 35);
                  }},
        // rule 4 flag
        FieldCase{"FlagOnlyTrue", R"({"paid":"true","inspectDone":1,"archived":true})",
                  [](const Ticket& t) {
                    // Only a JSON true sets a plain flag. The text "true" and the number 1 both
                    // read as false without raising an error.
                    EXPECT_FALSE(t.paid);
                    EXPECT_FALSE(t.inspectDone);
                    EXPECT_TRUE(t.archived);
                  }},
        // rule 5 default-true flag
        FieldCase{"DefaultTrueFlag", R"({"w":{"testDrive":"false","showOps":false,"caps":null}})",
                  [](const Ticket& t) {
                    // A default-true flag turns false only for a JSON false. The text "false" and
                    // null both leave it true.
                    EXPECT_TRUE(t.w.testDrive);
                    EXPECT_FALSE(t.w.showOps);
                    EXPECT_TRUE(t.w.caps);
                  }},
        // rule 6 optional flag
        FieldCase{"OptionalFlag",
                  R"({"windshieldCracked":true,"spareTire":false,"wheelLock":null})",
                  [](const Ticket& t) {
                    // An optional flag keeps true and false and turns null into nullopt. Other
                    // types raise FormatError, as the undecodable list shows.
                    EXPECT_EQ(t.windshieldCracked, true);
                    EXPECT_EQ(t.spareTire, false);
                    EXPECT_EQ(t.wheelLock, std::nullopt);
                  }},
        // rule 7 date-time
        FieldCase{"DateWritten", R"({"created":"2023-12-31T23:59:59.999999"})",
                  [](const Ticket& t) {
                    // All six fraction digits are read back exactly.
                    EXPECT_EQ(t.created, (DateTime{2023, 12, 31, 23, 59, 59, 999999}));
                  }},
        FieldCase{"DateUnreadable", R"({"created":"next tuesday","closedAt":""})",
                  [](const Ticket& t) {
                    // Text that cannot be read as a time falls back to the fixture's clock for
                    // created, and to nullopt for the optional closedAt. A non-string value raises
                    // an error instead.
                    EXPECT_EQ(t.created, RecordsTest::fixedNow());
                    EXPECT_EQ(t.closedAt, std::nullopt);
                  }},
        // rule 8 id
        FieldCase{"IdGiven", R"({"id":"abc"})", [](const Ticket& t) { EXPECT_EQ(t.id, "abc"); }},
        FieldCase{"IdMissing", R"({"id":null})",
                  [](const Ticket& t) { EXPECT_EQ(t.id, "170000000000000007"); }},
        // rule 9 list
        FieldCase{"TextListItems", R"({"photos":["a",5,null,true]})",
                  [](const Ticket& t) {
                    // List items go through the text form, so a null item becomes the text "null",
                    // unlike a null field.
                    EXPECT_EQ(t.photos, QStringList({"a", "5", "null", "true"}));
                  }},
        FieldCase{"ListNull", R"({"photos":null,"recs":null})",
                  [](const Ticket& t) {
                    // A null list reads as empty for both a text list and a record list.
                    EXPECT_TRUE(t.photos.isEmpty());
                    EXPECT_TRUE(t.recs.isEmpty());
                  }},
        // rule 10 text form
        FieldCase{"TagTextForm", R"({"tag":7})", [](const Ticket& t) { EXPECT_EQ(t.tag, "7"); }},
        FieldCase{"TagNull", R"({"tag":null})", [](const Ticket& t) { EXPECT_EQ(t.tag, ""); }},
        FieldCase{"FollowedUpTextForm", R"({"recs":[{"fu":5}]})",
                  [](const Ticket& t) { EXPECT_EQ(t.recs[0].followedUp, "5"); }},
        // maps
        FieldCase{"AlignTextForms", R"({"align":{"pull":"Pulls left","x":null,"y":2}})",
                  [](const Ticket& t) {
                    // Map entries keep their stored order. A null entry becomes "null", unlike a
                    // null top-level field.
                    EXPECT_EQ(t.align.keys(), QStringList({"pull", "x", "y"}));
                    EXPECT_EQ(t.align.value("x"), "null");
                    EXPECT_EQ(t.align.value("y"), "2");
                  }},
        FieldCase{"WalkSpots", R"({"walk":{"Rear":["r.jpg",3],"Front":null}})",
                  [](const Ticket& t) {
                    // A null photo list for a spot keeps the spot's key with an empty list. The
                    // number 3 becomes "3".
                    EXPECT_EQ(t.walk.keys(), QStringList({"Rear", "Front"}));
                    EXPECT_EQ(t.walk.value("Rear"), QStringList({"r.jpg", "3"}));
                    EXPECT_TRUE(t.walk.value("Front").isEmpty());
                  }},
        FieldCase{"TiresKeepTheirPlaces", R"({"tires":{"SP":{"t":4},"XX":{},"LF":{"p":"32"}}})",
                  [](const Ticket& t) {
                    // The five default spots come first in their fixed order whatever the stored
                    // order is, stored values replace theirs in place, and an unknown spot is
                    // appended.
                    EXPECT_EQ(t.tires.keys(), QStringList({"LF", "RF", "LR", "RR", "SP", "XX"}));
                    // Missing tire fields read as nullopt, and the text "32" reads as 32.
                    EXPECT_EQ(t.tires.value("LF"), (TireRead{std::nullopt, 32, std::nullopt}));
                    EXPECT_EQ(t.tires.value("SP").tread, 4);
                    EXPECT_EQ(t.tires.value("RF"), TireRead{});
                  }},
        FieldCase{"MarksInStoredOrder", R"({"mpi":{"Wipers":{"g":"y"},"Horn":{"mm":"3"}}})",
                  [](const Ticket& t) {
                    // Unlike tires, mpi has no default keys, so the stored order is kept as it is.
                    EXPECT_EQ(t.mpi.keys(), QStringList({"Wipers", "Horn"}));
                    EXPECT_EQ(t.mpi.value("Wipers"), Mark("y", ""));
                    // Missing text fields of a Mark read as empty, and the text "3" reads as mm 3.
                    EXPECT_EQ(t.mpi.value("Horn").mm, 3);
                  }},
        // the checks set
        FieldCase{"ChecksEmpty", R"({"w":{"checks":[]}})",
                  [](const Ticket& t) { EXPECT_TRUE(t.w.checks.isEmpty()); }},
        FieldCase{
            "ChecksAbsent", R"({"w":{}})",
            [](const Ticket& t) {
              EXPECT_EQ(t.w.checks, QStringList({"concern", "scan", "tsb", "connector", "power"}));
            }},
        FieldCase{"ChecksRepeated", R"({"w":{"checks":["scan","scan",5]}})",
                  [](const Ticket& t) {
                    // Repeated items are dropped and the first occurrence keeps its place. The
                    // number 5 becomes "5".
                    EXPECT_EQ(t.w.checks, QStringList({"scan", "5"}));
                  }},
        // record decoders
        FieldCase{"LineWithoutQty", R"({"lines":[{"kind":"part","price":10}]})",
                  [](const Ticket& t) {
                    // A decoded line with no qty gets 0, while a Line built from its constructor
                    // defaults to 1.0. A missing id is generated.
                    const Line& l = t.lines[0];
                    EXPECT_EQ(l.qty, 0);
                    EXPECT_EQ(l.price, 10);
                    EXPECT_EQ(l.kind, "part");
                    EXPECT_FALSE(l.id.isEmpty());
                  }},
        FieldCase{"RecDefaults", R"({"recs":[{}]})",
                  [](const Ticket& t) {
                    // A stored Rec with no keys decodes with priority "soon" and status "open".
                    EXPECT_EQ(t.recs[0].priority, "soon");
                    EXPECT_EQ(t.recs[0].status, "open");
                  }},
        FieldCase{"PunchWithoutEnd",
                  R"({"punches":[{"b":"Sam","s":"2024-01-02T08:00"},)"
                  R"({"s":"x","e":"bad"}]})",
                  [](const Ticket& t) {
                    // A time with minutes but no seconds reads with zero seconds. A bad start
                    // falls back to the fixed clock, and a bad end becomes nullopt.
                    EXPECT_EQ(t.punches[0].start, (DateTime{2024, 1, 2, 8, 0, 0, 0}));
                    EXPECT_EQ(t.punches[0].end, std::nullopt);
                    EXPECT_EQ(t.punches[1].start, RecordsTest::fixedNow());
                    EXPECT_EQ(t.punches[1].end, std::nullopt);
                  }},
        FieldCase{"MsgDefaults", R"({"chat":[{}]})",
                  [](const Ticket& t) {
                    // A stored Msg with no keys decodes as a "note" stamped with the fixed clock.
                    EXPECT_EQ(t.chat[0].kind, "note");
                    EXPECT_EQ(t.chat[0].time, RecordsTest::fixedNow());
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each default in one place: generated id, fixed clock, "writeup" stage, spec 35 front and rear,
// the five tire spots, a default warranty input, and empty lists and maps.
TEST_F(RecordsTest, EmptyObjectGivesTheDefaultJob) {
  const Ticket t = Ticket::fromJson(Json::object());
  EXPECT_EQ(t.id, "170000000000000007");
  EXPECT_EQ(t.created, fixedNow());
  EXPECT_EQ(t.stage, "writeup");
  EXPECT_EQ(t.specFront, 35);
  EXPECT_EQ(t.specRear, 35);
  EXPECT_EQ(t.tires.keys(), QStringList({"LF", "RF", "LR", "RR", "SP"}));
  EXPECT_EQ(t.w, WarrantyInput());
  EXPECT_TRUE(t.recs.isEmpty() && t.mpi.isEmpty() && t.align.isEmpty() && t.walk.isEmpty());
}

// ---- Undecodable jobs ----

class UndecodableTicket : public RecordsTest, public ::testing::WithParamInterface<const char*> {};
// Unlike wrong-looking values, wrong JSON types raise FormatError. Examples are a non-object top
// level, a number where text is expected, text where a list or optional flag is expected, and a
// null or non-object where a nested record or map entry is expected.
TEST_P(UndecodableTicket, RaisesFormatError) {
  EXPECT_THROW(Ticket::fromJson(Json::parse(GetParam())), FormatError) << GetParam();
}
// Null is tolerated for top-level fields but raises an error as a list element or map value, for
// example recs [null], mpi Horn null and tires LF null.
INSTANTIATE_TEST_SUITE_P(
    Failures, UndecodableTicket,
    ::testing::Values("[]", "5", R"({"customer":5})", R"({"stage":true})", R"({"spareTire":"yes"})",
                      R"({"windshieldCracked":1})", R"({"created":5})", R"({"closedAt":false})",
                      R"({"id":5})", R"({"photos":"a.jpg"})", R"({"photos":{}})",
                      R"({"recs":[null]})", R"({"recs":[5]})", R"({"recs":{}})", R"({"w":5})",
                      R"({"w":[]})", R"({"w":{"checks":"scan"}})", R"({"w":{"concern":1}})",
                      R"({"align":[]})", R"({"walk":"x"})", R"({"walk":{"Front":"a.jpg"}})",
                      R"({"mpi":[]})", R"({"mpi":{"Horn":null}})", R"({"mpi":{"Horn":{"g":1}}})",
                      R"({"tires":[]})", R"({"tires":{"LF":null}})", R"({"recs":[{"parts":[1]}]})",
                      R"({"recs":[{"media":"x"}]})", R"({"lines":[{"desc":3}]})",
                      R"({"lines":[{"id":2}]})", R"({"payments":[{"t":1}]})",
                      R"({"punches":[{"s":true}]})", R"({"punches":[{"e":1}]})",
                      R"({"auths":[{"p":1}]})", R"({"concerns":[{"t":1}]})",
                      R"({"chat":[{"k":1}]})", R"({"corrections":[{"x":[]}]})"));

// ---- Round trips ----

TEST_F(RecordsTest, EveryRecordTypeRoundTrips) {
  // Encodes, parses back and compares both the value and the re-encoded text, so a field the
  // encoder writes but the decoder loses, or the other way round, fails either check.
  const auto same = [](const auto& rec) {
    using T = std::decay_t<decltype(rec)>;
    const std::string text = rec.toJson().dump();
    const T back = T::fromJson(Json::parse(text));
    EXPECT_EQ(back, rec) << text;
    EXPECT_EQ(back.toJson().dump(), text);
  };
  // Both the full and the default form of each type are covered, including a punch with and
  // without its end.
  same(fullTicket());
  same(Ticket());
  same(fullWarranty());
  same(WarrantyInput());
  same(fullRec());
  same(Rec("Tires", "Rotate", "later"));
  same(fullLine());
  same(Payment("Card", 402.5, "Ann", "P1", kT2));
  same(Punch{"Sam", "u1", kT1, kT2});
  same(Punch{"Sam", "u1", kT1, std::nullopt});
  same(fullAuth());
  same(Concern{"Noise", "Brake check"});
  same(Msg{kT2, "Call me", "customer", "Dana"});
  same(Mark("r", "2 mm", 2));
  same(Mark("", ""));
}

TEST_F(RecordsTest, AwkwardValuesRoundTrip) {
  // Uses an odd id and a time with a fraction of one, plus an extra flag, so that these also
  // survive the round trip.
  Ticket t(QString("odd"), DateTime{2024, 7, 1, 12, 0, 0, 1, true});
  // Quotes, an apostrophe, control characters, a backslash, non-Latin text and an emoji must all
  // be escaped and read back unchanged.
  t.customer = QString::fromUtf8("Zoë \"Q\" O'Neil\n\t\\ 東京 🚗");
  // 0.1 + 0.2 is not exactly 0.3, so the written digits must be enough to rebuild the same double.
  t.discount = 0.1 + 0.2;
  // A very small quantity, a large negative price and a large cost check that no precision is lost
  // or sign changed.
  t.lines = {Line("part", "L", "", "", 1e-7, -999999999.99, 123456789.123)};
  // The signed 64-bit bounds must survive as whole numbers without passing through a rounded
  // double.
  t.specFront = kMin;
  t.invoiceNo = kMax;
  // An empty map key and an empty photo list are kept rather than dropped.
  t.mpi.set("", Mark("na", ""));
  t.walk.set("Front", {});
  const std::string text = t.toJson().dump();
  const Ticket back = Ticket::fromJson(Json::parse(text));
  EXPECT_EQ(back, t);
  EXPECT_EQ(back.toJson().dump(), text);
}

// NaN and infinity cannot be written as JSON numbers, so the encoder writes 0.0 for them. The
// zero-or-NaN cost rule leaves the cost key out here.
TEST_F(RecordsTest, NonFiniteDoublesAreWrittenAsZero) {
  Line l("part", "L1");
  l.qty = std::numeric_limits<double>::quiet_NaN();
  l.price = std::numeric_limits<double>::infinity();
  EXPECT_EQ(dump(l.toJson()),
            R"({"id":"L1","kind":"part","desc":"","partNo":"","qty":0.0,"price":0.0})");
}

class FixtureRoundTrip : public RecordsTest, public ::testing::WithParamInterface<const char*> {};
// Each stored job must re-encode to exactly the bytes in its file, which fixes key order and
// number formatting against real data.
TEST_P(FixtureRoundTrip, IsByteIdentical) {
  const QByteArray text = readFixture(GetParam());
  ASSERT_FALSE(text.isEmpty()) << GetParam();
  const Ticket t = Ticket::fromJson(Json::parse(text.toStdString()));
  EXPECT_EQ(dump(t.toJson()), text.toStdString());
  // Decoding the Json value directly, without going through text, must give an equal ticket.
  EXPECT_EQ(Ticket::fromJson(t.toJson()), t);
}
INSTANTIATE_TEST_SUITE_P(Jobs, FixtureRoundTrip,
                         ::testing::Values("job_in_work.json", "job_closed_paid.json",
                                           "job_warranty_only.json", "job_demo_utc.json",
                                           "golden_full_job.json"));

// ---- Title ----

struct TitleCase {
  // Test name suffix.
  const char* name;
  // Changes a default ticket before title() is called.
  std::function<void(Ticket&)> setup;
  // Expected title as UTF-8, because it contains a middle dot separator.
  const char* want;
};
class TicketTitle : public RecordsTest, public ::testing::WithParamInterface<TitleCase> {};
// Starts from a default ticket, so each case sets only the fields its rule needs.
TEST_P(TicketTitle, Builds) {
  Ticket t;
  GetParam().setup(t);
  EXPECT_EQ(t.title(), QString::fromUtf8(GetParam().want));
}
INSTANTIATE_TEST_SUITE_P(
    Titles, TicketTitle,
    ::testing::Values(TitleCase{"RoAndVehicle",
                                [](Ticket& t) {
                                  // The ro and vehicle are trimmed and joined with " · ". The RO
                                  // number is used ahead of the work order when both are present.
                                  t.ro = " 5001 ";
                                  t.vehicle = " 2018 Toyota Camry SE 2.5L ";
                                  t.workOrder = 7;
                                },
                                "RO 5001 · 2018 Toyota Camry SE 2.5L"},
                      TitleCase{"BlankRoUsesWorkOrder",
                                [](Ticket& t) {
                                  // An ro of only spaces counts as blank, so the work order number
                                  // is used. With no vehicle, "New job" fills the second part.
                                  t.ro = "   ";
                                  t.workOrder = 5001;
                                },
                                "WO 5001 · New job"},
                      TitleCase{"VehicleAlone", [](Ticket& t) { t.vehicle = "2020 Ford F-150"; },
                                "2020 Ford F-150"},
                      TitleCase{"NewJob", [](Ticket&) {}, "New job"},
                      TitleCase{"WarrantyYearAndModel",
                                [](Ticket& t) {
                                  // A warranty-only job with no vehicle joins year, make and model
                                  // with single spaces. The empty make leaves two spaces between
                                  // the other two.
                                  t.warrantyOnly = true;
                                  t.w.qYear = "2019";
                                  t.w.qModel = "Civic";
                                },
                                "2019  Civic"},
                      TitleCase{"WarrantyNothing", [](Ticket& t) { t.warrantyOnly = true; },
                                "Warranty story"},
                      TitleCase{"WarrantyVehicleWins",
                                [](Ticket& t) {
                                  // A non-empty vehicle is used ahead of the warranty year, make
                                  // and model.
                                  t.warrantyOnly = true;
                                  t.vehicle = "2017 Kia Soul";
                                  t.w.qMake = "Honda";
                                },
                                "2017 Kia Soul"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Ids ----

TEST_F(RecordsTest, IdJoinsClockCounterAndRandom) {
  // Under the fixture, the two ids share the clock and random parts and differ only in the counter
  // between them.
  const QString a = newId();
  const QString b = newId();
  // Only the shared leading digits and the trailing digit are checked, leaving the counter's
  // position free.
  EXPECT_TRUE(a.startsWith("1700000000000000") && a.endsWith("7"));
  EXPECT_NE(a, b);  // same microsecond, same random number: the counter tells them apart
}

// A plain TEST without the fixture, so newId uses its real clock and random sources.
TEST(NewId, RealSourcesGiveDistinctDecimalIds) {
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString id = newId();
    bool decimal = !id.isEmpty();
    // Every character must be a decimal digit, and the id must not be empty.
    for (QChar c : id) decimal = decimal && c.isDigit();
    ASSERT_TRUE(decimal) << id.toStdString();
    seen.insert(id);
  }
  // All 2000 ids made in a tight loop must be distinct, even when many share the same clock
  // reading.
  EXPECT_EQ(seen.size(), 2000);
}

}  // namespace
