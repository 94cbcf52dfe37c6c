// The job's text codec against the ordered tree: the same bytes out, the same records in, and
// its own handling of damaged numbers and very large maps.

#include <QFile>
#include <cmath>
#include <set>

#include "app/records/json_codec.h"
#include "app/records/limits.h"
#include "records_fixture.h"

namespace {

std::string canonical(const std::string& text) {
  return Json::parse(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(VELMORA_FIXTURES "/records/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Codec : public RecordsTest {};

// Awkward texts and numbers are written exactly as the tree's dump writes them.
TEST_F(Codec, WritesTheTreeDumpByteForByte) {
  Ticket t;
  t.customer = QString::fromUtf8("Zo\xc3\xab \"Q\" O'Neil \\ / \x01\x1f\t\n\r\b\f \x7f \xf0\x9f\x9a\x97");
  t.vehicle = QString(QChar(0xD800)) + "x" + QChar(0xDC01);  // unpaired surrogates
  t.discount = 0.1;
  t.lines = {Line("part", "a", "d", "p", 999999999.99, 1e-7, 5e-324),
             Line("fee", "b", {}, {}, -0.0, 123456.789, 2.5)};
  t.created = DateTime{2024, 2, 29, 23, 59, 59, 999001};
  t.closedAt = DateTime{1, 1, 1, 0, 0, 0, 0, true};
  t.invoiceNo = std::numeric_limits<qint64>::min();
  t.keys = std::numeric_limits<qint64>::max();
  t.mpi.set(QString::fromUtf8("Br\xc3\xa4kes \"front\""), Mark("r", "2 mm", 2));
  t.align.set("pull", "Pulls left");
  t.walk.set("Front", {"a.jpg", "b.jpg"});
  t.demo = true;
  Rec r("Brakes", "Pads", "now");
  r.noParts = true;
  r.followedUp = "2024-01-02T03:04:05.000";
  r.parts = {Line("part")};
  t.recs = {r};
  t.punches = {Punch{"Sam", "s1", DateTime{2024, 1, 1, 8, 0, 0, 0}, std::nullopt}};
  const std::string text = encodeTicket(t);
  EXPECT_EQ(text, canonical(text));
  EXPECT_EQ(encodeTicket(decodeTicket(text)), text);
  for (const char* name : {"job_in_work.json", "job_closed_paid.json", "job_warranty_only.json",
                           "job_demo_utc.json", "golden_full_job.json"}) {
    const QByteArray stored = fixture(name);
    ASSERT_FALSE(stored.isEmpty()) << name;
    EXPECT_EQ(encodeTicket(decodeTicket(stored.toStdString())), canonical(stored.toStdString()))
        << name;
  }
}

// Text that is not JSON is refused, never half read.
TEST_F(Codec, RefusesBrokenText) {
  for (const char* bad :
       {"", "{", R"({"customer": "a)", R"({"customer": "a"} x)", R"({"a": 01})", R"({"a": 1.})",
        R"({"a": -})", R"({"a": +1})", R"({"a": .5})", R"({"a": tru})", R"({"a": "\x"})",
        R"({"a": "\ud800"})", R"({"a": "\udc00\ud800"})", "{\"a\": \"\x01\"}", R"({"a": 1,})",
        R"({"a" 1})", R"({"a": [1 2]})", R"([])", R"({"walk": {"Front": 3}})",
        R"({"tires": {"LF": 1}})", R"({"recs": [null]})"})
    EXPECT_THROW(decodeTicket(bad), FormatError) << bad;
  EXPECT_THROW(decodeTicket(std::string(500, '[') + std::string(500, ']')), FormatError);
}

// Texts are written in blocks: a character that needs an escape or more than one byte, at any
// place in texts shorter and longer than a block, is written as the tree's dump writes it; whole
// amounts have a short way of their own and still come out as the tree writes them.
TEST_F(Codec, WritesEveryPlaceInATextAsTheTreeDoes) {
  const QString specials[] = {"\"", "\\", "\n", QString(QChar(0x1f)), QString(QChar(0x7f)),
                              QString(QChar(0xe9)), QString(QChar(0x100)), QString(QChar(0x8000)),
                              QString(QChar(0xD800)), QString::fromUtf8("\xf0\x9f\x9a\x97")};
  for (qsizetype len : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 150, 700})
    for (qsizetype at = 0; at <= len; at += len > 48 ? len / 5 : 1)
      for (const QString& special : specials) {
        const QString value = QString(at, 'a') + special + QString(len - at, 'b');
        std::string out;
        codec::Writer(out).text(value);
        EXPECT_EQ(out, Json(value.toStdString()).dump()) << value.toStdString();
      }
  for (double v : {0.0, -0.0, 1.0, -1.0, 145.0, 1000.0, 1e14, 999999999999999.0, 1e15, -1e15, 1e16,
                   1e21, -123456789012345.0, 0.5, 2.5, 89.99, 1e-7, 4503599627370497.0}) {
    std::string out;
    codec::Writer(out).dbl(v);
    EXPECT_EQ(out, Json(v).dump()) << v;
  }
}

// Strings are scanned in blocks: an escape, a control character or a non-ASCII character at any
// place in texts shorter and longer than a block reads as the tree reads it (or is refused as
// the tree refuses it), and short texts shared between records never come back as another.
TEST_F(Codec, ReadsEveryPlaceInAStringAsTheTreeDoes) {
  const std::string specials[] = {"\\\"", "\\n", "\\\\", "\\u00e9", "\xc3\xa9", "\\ud83d\\ude97",
                                  "\xf0\x9f\x9a\x97", "\x01", "\x1f", "\\x", "\x7f"};
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 40; ++len) lengths.push_back(len);
  for (size_t len : {63, 64, 65, 95, 96, 97, 130, 300}) lengths.push_back(len);
  for (size_t len : lengths)
    for (size_t at = 0; at <= len; at += len > 40 && at + 40 < len ? 7 : 1)
      for (const std::string& special : specials) {
        const std::string value = std::string(at, 'a') + special + std::string(len - at, 'b');
        const std::string text = "{\"customer\": \"" + value + "\", \"phone\": \"" + value + "x\"}";
        const Json tree = Json::parse(text, nullptr, false);
        if (tree.is_discarded()) {
          EXPECT_THROW(decodeTicket(text), FormatError) << text;
          continue;
        }
        const Ticket t = decodeTicket(text);
        EXPECT_EQ(t.customer, QString::fromStdString(tree["customer"].get<std::string>())) << text;
        EXPECT_EQ(t.phone, QString::fromStdString(tree["phone"].get<std::string>())) << text;
      }
  std::string text = R"({"align": {)";
  for (int i = 0; i < 5000; ++i)
    text += (i ? "," : "") + ("\"k" + std::to_string(i % 97) + "-" + std::to_string(i) + "\": \"v" +
                              std::to_string(i * 7) + "\"");
  text += "}}";
  for (int round = 0; round < 2; ++round) {
    const Ticket t = decodeTicket(text);
    ASSERT_EQ(t.align.size(), 5000);
    int i = 0;
    for (const auto& [k, v] : t.align) {
      EXPECT_EQ(k, QStringLiteral("k%1-%2").arg(i % 97).arg(i));
      EXPECT_EQ(v, QStringLiteral("v%1").arg(i * 7));
      ++i;
    }
  }
}

// Whole numbers outside the 64-bit range read as none on both sides; a literal too large for a
// double reads as its rule's fall-back instead of failing the job.
TEST_F(Codec, NumbersOutOfRangeTakeTheirFallBack) {
  const Ticket t = decodeTicket(
      R"({"invoiceNo": -9223372036854775809, "workOrder": 9223372036854775808,
          "keys": -9223372036854775808, "specRear": 18446744073709551616,
          "specFront": -1e999, "lines": [{"price": 1e-400}],
          "tag": 1e999, "w": {"testDrive": 1e999}})");
  EXPECT_EQ(t.invoiceNo, std::nullopt);
  EXPECT_EQ(t.workOrder, std::nullopt);
  EXPECT_EQ(t.keys, std::numeric_limits<qint64>::min());
  EXPECT_EQ(t.specRear, 35);
  EXPECT_EQ(t.specFront, 35);
  EXPECT_EQ(t.lines.value(0).qty, 0);
  EXPECT_EQ(t.lines.value(0).price, 0);
  EXPECT_EQ(t.tag, "1e999");
  EXPECT_TRUE(t.w.testDrive);
  EXPECT_EQ(codec::wholeOf("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(codec::wholeOf("-9.3e18"), std::nullopt);
  EXPECT_EQ(codec::wholeOf("12.9"), 12);
  EXPECT_EQ(codec::numberOf("18446744073709551615"), 18446744073709551615.0);
}

// Money, quantities and hours are printed whole up to $999,999,999.99: a stored one that is not
// finite or beyond that (as a number or as numeric text, in any record of the job) makes the job
// undecodable, so the store sets it aside instead of saving it back as 0. Text that is no
// number still reads as 0.
TEST_F(Codec, AmountsBeyondWhatAJobHoldsMakeItUndecodable) {
  const std::string places[] = {
      R"({"discount": %})",
      R"({"lines": [{"kind": "part", "qty": %}]})",
      R"({"lines": [{"kind": "part", "price": %}]})",
      R"({"lines": [{"kind": "part", "cost": %}]})",
      R"({"recs": [{"job": "Pads", "est": %}]})",
      R"({"recs": [{"job": "Pads", "hours": %}]})",
      R"({"recs": [{"job": "Pads", "partsPrice": %}]})",
      R"({"recs": [{"job": "Pads", "parts": [{"price": %}]}]})",
      R"({"payments": [{"m": "Cash", "a": %}]})",
      R"({"auths": [{"k": "pickup", "a": %}]})",
  };
  auto at = [](std::string place, const char* value) {
    return place.replace(place.find('%'), 1, value);
  };
  for (const std::string& place : places) {
    for (const char* bad : {"1e308", "-1e308", "1e999", "-1e400", "1000000000.0", "1e9",
                            R"("1e999")", R"("NaN")", R"("-inf")", R"(" 2e9 ")"})
      EXPECT_THROW(decodeTicket(at(place, bad)), FormatError) << at(place, bad);
    for (const char* fine : {"999999999.99", "-999999999.99", "1e-400", R"("12.5")", R"("abc")",
                             "true", "null", R"("0x1p40")"})
      EXPECT_NO_THROW(decodeTicket(at(place, fine))) << at(place, fine);
  }
  // The largest amount reads back exactly, and the tree's decoder follows the same rule.
  EXPECT_EQ(decodeTicket(R"({"discount": 999999999.99})").discount, kMaxAmount);
  EXPECT_THROW(Ticket::fromJson(Json::parse(R"({"payments": [{"a": 1e308}]})")), FormatError);
}

// Maps of tens of thousands of keys decode in their stored order, a repeated key replacing its
// value in place; lookups in them are hashed, so this stays fast.
TEST_F(Codec, LargeMapsKeepOrderAndReplaceRepeatedKeys) {
  std::string text = R"({"mpi": {)";
  for (int i = 0; i < 20000; ++i)
    text += (i ? "," : "") + ("\"item " + std::to_string(i) + R"(": {"g": "g"})");
  text += R"(, "item 7": {"g": "r"}}, "align": {)";
  for (int i = 0; i < 40000; ++i)
    text += (i ? "," : "") + ("\"Front camber " + std::to_string(i) + " b\": \"" +
                              std::to_string(i) + "\"");
  text += "}}";
  Ticket t = decodeTicket(text);
  ASSERT_EQ(t.mpi.size(), 20000);
  ASSERT_EQ(t.align.size(), 40000);
  EXPECT_EQ(t.mpi.begin()[7].first, "item 7");
  EXPECT_EQ(t.mpi.begin()[7].second.grade, "r");
  EXPECT_EQ((t.align.end() - 1)->first, "Front camber 39999 b");
  EXPECT_EQ(t.align.value("Front camber 12345 b"), "12345");
  t.align.remove("Front camber 0 b");
  EXPECT_EQ(t.align.value("Front camber 39999 b"), "39999");
  t.align.set("Front camber 1 b", "x");
  EXPECT_EQ(t.align.begin()->second, "x");
  EXPECT_EQ(decodeTicket(encodeTicket(t)), t);
}

// A whole history read at once is shared among threads: every job comes back in its text's place,
// as decoding that text alone gives it, and a text that is no job leaves its place empty. The
// damaged texts sit at the first and last places and next to each place where the runs of two,
// three or four threads meet; half the jobs have no id and draw a new one each.
TEST_F(Codec, ManyJobsReadTogetherKeepTheirPlaces) {
  constexpr int kCount = 700;
  const std::set<int> damaged{0, 174, 234, 351, 465, 526, 699};
  const char* const kBroken[] = {"", "{\"customer\": 5}", "[]", "{\"customer\": \"x\""};
  std::vector<std::string> texts;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "C" + std::to_string(i);
    if (damaged.count(i))
      texts.push_back(kBroken[i % 4]);
    else if (i % 2)
      texts.push_back("{\"customer\": \"" + name + "\"}");
    else {
      Ticket t;
      t.customer = QString::fromStdString(name);
      t.mpi.set("Horn", Mark("g", {}));
      texts.push_back(encodeTicket(t));
    }
  }
  const std::vector<std::optional<Ticket>> jobs =
      decodeTickets(std::vector<std::string_view>(texts.begin(), texts.end()));
  ASSERT_EQ(jobs.size(), size_t(kCount));
  QSet<QString> ids;
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    if (damaged.count(i)) {
      EXPECT_FALSE(jobs[size_t(i)]);
      continue;
    }
    ASSERT_TRUE(jobs[size_t(i)]);
    const Ticket& t = *jobs[size_t(i)];
    EXPECT_EQ(t.customer, QString("C%1").arg(i));
    if (i % 2 == 0) EXPECT_EQ(encodeTicket(t), texts[size_t(i)]);
    ids.insert(t.id);
  }
  EXPECT_EQ(ids.size(), kCount - qsizetype(damaged.size()));
}

}  // namespace
