/*
 * Tests that the shop settings record, the lists it holds (canned jobs, price matrix tiers,
 * appointments, story templates) and staff users encode to JSON with a fixed key order. Decoding
 * falls back to per-field defaults, drops unreadable list items, and throws FormatError on a value
 * of the wrong type. The RecordsTest fixture pins the clock and id sources, so the ids and default
 * appointment times in the golden texts come out the same on each run. PIN tests check three
 * things: setPin stores a salted pbkdf2-sha256 form, clear or malformed stored PINs are hashed
 * when read, and pbkdf2Sha256 gives the same bytes as the HMAC loop kept here.
 */
#include <gtest/gtest.h>

#include <QMessageAuthenticationCode>

#include "app/records/model.h"
#include "app/records/pbkdf2.h"
#include "tests/records/records_fixture.h"

namespace {

// A fixed appointment start, shared by fullShop and the list-decoding test, which compares the
// decoded start with it.
const DateTime kT1{2024, 3, 8, 9, 30, 0, 0};

// Moves every Shop field away from its default, so the full golden and the round trip show that
// each field is written and read back. The matrix tiers are given with the larger cap first, and
// the golden shows that toJson keeps their stored order.
Shop fullShop() {
  Shop s;
  s.name = "Main St Auto";
  s.address = "12 Main St";
  s.phone = "555-0100";
  s.email = "desk@example.com";
  s.tech = "Sam";
  s.laborRate = 145;
  s.partsTax = 8.25;
  s.laborTax = 0;
  s.suppliesPct = 5;
  s.suppliesCap = 35.5;
  s.footer = "Thanks!";
  s.terms = "12 months / 12,000 miles";
  s.logo = "iVBORw0KGgo=";
  s.mode = "both";
  s.notices = "One notice";
  s.nextInvoice = 1042;
  s.nextWorkOrder = 5014;
  s.nextTag = 999;
  s.canned = {CannedJob("Oil change", "C1", "5W-30", 0.5,
                        {Line("part", "L1", "Oil filter", "F-1", 1, 9.99, 4.1)})};
  s.matrix = {MatrixTier{50, 100}, MatrixTier{0, 40}};
  s.serviceMonths = 4;
  s.serviceMiles = 3000;
  s.appts = {
      Appt(kT1, "A1", 90, "Dana", "555-0101", "dana@example.com", "2018 Camry", "Brakes", "T9")};
  StoryTemplate st;
  st.id = "S1";
  st.name = "Coil";
  st.data = Json::parse(R"({"failure":"Coil shorted","checks":["scan"]})");
  s.stories = {st};
  return s;
}

// ---- Key order ----

TEST_F(RecordsTest, DefaultShopGolden) {
  // The default notices are escaped with the JSON library's own dump, so this golden does not
  // depend on their wording. Whole doubles are written with a decimal point, as in 0.0.
  EXPECT_EQ(dump(Shop().toJson()),
            R"({"name":"","address":"","phone":"","email":"","tech":"","laborRate":0.0,)"
            R"("partsTax":0.0,"laborTax":0.0,"suppliesPct":0.0,"suppliesCap":0.0,)"
            R"("footer":"Thank you for your business.","terms":"","logo":"","mode":"",)"
            R"("notices":)" +
                Json(kDefaultNotices.toStdString()).dump() +
                R"(,"nextInvoice":1001,"nextWorkOrder":5001,"nextTag":1,"canned":[],"matrix":[],)"
                R"("serviceMonths":6,"serviceMiles":5000,"appts":[],"stories":[]})");
}

// Shop fields are written under full names, while matrix tiers, appointments and stories use short
// keys. A whole rate such as 145 is written as 145.0.
TEST_F(RecordsTest, FullShopGolden) {
  EXPECT_EQ(
      dump(fullShop().toJson()),
      R"({"name":"Main St Auto","address":"12 Main St","phone":"555-0100",)"
      R"("email":"desk@example.com","tech":"Sam","laborRate":145.0,"partsTax":8.25,)"
      R"("laborTax":0.0,"suppliesPct":5.0,"suppliesCap":35.5,"footer":"Thanks!",)"
      R"("terms":"12 months / 12,000 miles","logo":"iVBORw0KGgo=","mode":"both",)"
      R"("notices":"One notice","nextInvoice":1042,"nextWorkOrder":5014,"nextTag":999,)"
      R"("canned":[{"id":"C1","name":"Oil change","note":"5W-30","hours":0.5,)"
      R"("parts":[{"id":"L1","kind":"part","desc":"Oil filter","partNo":"F-1","qty":1.0,)"
      R"("price":9.99,"cost":4.1}]}],"matrix":[{"u":50.0,"p":100.0},{"u":0.0,"p":40.0}],)"
      R"("serviceMonths":4,"serviceMiles":3000,"appts":[{"id":"A1",)"
      R"("w":"2024-03-08T09:30:00.000","m":90,"c":"Dana","p":"555-0101",)"
      R"("e":"dana@example.com","v":"2018 Camry","r":"Brakes","t":"T9"}],)"
      R"("stories":[{"id":"S1","n":"Coil","d":{"failure":"Coil shorted","checks":["scan"]}}]})");
}

// Each default record draws an id from the fixed sources. The counter reads 0, 1 and 2 across the
// three ids made here. An appointment defaults to the fixed now and 60 minutes, and a User writes
// no id key.
TEST_F(RecordsTest, ShopListRecordsGolden) {
  EXPECT_EQ(dump(CannedJob("Rotate").toJson()),
            R"({"id":"170000000000000007","name":"Rotate","note":"","hours":0.0,"parts":[]})");
  EXPECT_EQ(dump(MatrixTier().toJson()), R"({"u":0.0,"p":0.0})");
  EXPECT_EQ(dump(Appt().toJson()),
            R"({"id":"170000000000000017","w":"2024-03-05T09:07:03.123456","m":60,"c":"",)"
            R"("p":"","e":"","v":"","r":""})");
  EXPECT_EQ(dump(StoryTemplate().toJson()), R"({"id":"170000000000000027","n":"","d":{}})");
  EXPECT_EQ(dump(User("Ann", "advisor").toJson()), R"({"n":"Ann","r":"advisor","p":""})");
}

// ---- Decoding ----

TEST_F(RecordsTest, EmptyShopMapGivesDefaults) {
  // An empty object decodes equal to a default-constructed Shop, so each missing key falls back to
  // the same default the constructor gives.
  const Shop s = Shop::fromJson(Json::object());
  EXPECT_EQ(s, Shop());
  EXPECT_EQ(s.notices, kDefaultNotices);
  EXPECT_EQ(s.footer, "Thank you for your business.");
  EXPECT_EQ(s.nextInvoice, 1001);
  EXPECT_EQ(s.nextWorkOrder, 5001);
  EXPECT_EQ(s.nextTag, 1);
  EXPECT_EQ(s.serviceMonths, 6);
  EXPECT_EQ(s.serviceMiles, 5000);
  // The default notices hold five lines with no trailing newline.
  EXPECT_EQ(kDefaultNotices.split('\n').size(), 5);
  EXPECT_FALSE(kDefaultNotices.endsWith('\n'));
}

TEST_F(RecordsTest, ShopFieldRules) {
  // Numbers stored as text are read ("95.5", "2001"). Text that is not a finite number ("abc",
  // "inf", "x") gives 0 for a rate but the default 5001 for nextWorkOrder. 12.7 truncates to 12,
  // and null takes the default.
  const Shop s = Shop::fromJson(Json::parse(
      R"({"footer":"","notices":"","laborRate":"95.5","partsTax":"abc","laborTax":"inf",)"
      R"("nextInvoice":"2001","nextWorkOrder":"x","nextTag":12.7,"serviceMiles":null})"));
  EXPECT_EQ(s.footer, "");  // a stored empty text is kept, not defaulted
  EXPECT_EQ(s.notices, "");
  EXPECT_EQ(s.laborRate, 95.5);
  EXPECT_EQ(s.partsTax, 0);
  EXPECT_EQ(s.laborTax, 0);
  EXPECT_EQ(s.nextInvoice, 2001);
  EXPECT_EQ(s.nextWorkOrder, 5001);
  EXPECT_EQ(s.nextTag, 12);
  EXPECT_EQ(s.serviceMiles, 5000);
}

TEST_F(RecordsTest, ShopListsSkipUnreadableItems) {
  // Bad items are dropped while the rest of the list is kept, instead of the whole decode failing.
  // Of the six canned entries only A and C survive: a number, null, an id of the wrong type and a
  // parts list holding 7 are all dropped. A tier price of "x" reads as 0. A story whose d is 5 is
  // dropped, while a null d becomes an empty object.
  const Shop s = Shop::fromJson(Json::parse(
      R"({"canned":[{"id":"c1","name":"A"},5,null,{"id":5},{"name":"B","parts":[7]},{"name":"C"}],)"
      R"("matrix":[{"u":"10","p":"x"},"bad",{"u":0}],)"
      R"("appts":[{"id":"a1","w":"2024-03-08T09:30:00.000"},{"c":3},[]],)"
      R"("stories":[{"n":"x","d":5},{"n":"ok","d":null}]})"));
  ASSERT_EQ(s.canned.size(), 2);
  EXPECT_EQ(s.canned[0].name, "A");
  EXPECT_EQ(s.canned[1].name, "C");
  ASSERT_EQ(s.matrix.size(), 2);
  EXPECT_EQ(s.matrix[0], (MatrixTier{10, 0}));
  ASSERT_EQ(s.appts.size(), 1);
  EXPECT_EQ(s.appts[0].start, kT1);
  ASSERT_EQ(s.stories.size(), 1);
  EXPECT_EQ(s.stories[0].data, Json::object());
}

TEST_F(RecordsTest, UndecodableShop) {
  // Unlike a bad list item, a wrong type at the top level throws: a non-object root, a text field
  // holding a number or array, or a list key holding a non-array.
  for (const char* text : {R"([])", R"({"name":5})", R"({"canned":{}})", R"({"matrix":"x"})",
                           R"({"appts":5})", R"({"stories":true})", R"({"mode":[]})"})
    EXPECT_THROW(Shop::fromJson(Json::parse(text)), FormatError) << text;
}

TEST_F(RecordsTest, ApptDecoding) {
  // An unreadable start falls back to the fixed now, and a missing length falls back to 60. An
  // empty t is left out when written. A length stored as text is read, but a w or t of the wrong
  // JSON type throws.
  const Appt a = Appt::fromJson(Json::parse(R"({"w":"soon","t":""})"));
  EXPECT_EQ(a.start, fixedNow());
  EXPECT_EQ(a.minutes, 60);
  EXPECT_FALSE(a.toJson().contains("t"));
  EXPECT_EQ(Appt::fromJson(Json::parse(R"({"m":"45"})")).minutes, 45);
  EXPECT_THROW(Appt::fromJson(Json::parse(R"({"w":5})")), FormatError);
  EXPECT_THROW(Appt::fromJson(Json::parse(R"({"t":5})")), FormatError);
}

TEST_F(RecordsTest, MissingIdsAreFreshEachRead) {
  // A missing id is made anew on each decode, so reading the same text twice gives two different
  // ids. An id stored as a number is a type error, not a missing id.
  const Json noId = Json::parse(R"({"name":"Oil"})");
  EXPECT_NE(CannedJob::fromJson(noId).id, CannedJob::fromJson(noId).id);
  EXPECT_NE(Appt::fromJson(Json::object()).id, Appt::fromJson(Json::object()).id);
  EXPECT_NE(StoryTemplate::fromJson(Json::object()).id, StoryTemplate::fromJson(Json::object()).id);
  EXPECT_THROW(CannedJob::fromJson(Json::parse(R"({"id":1})")), FormatError);
}

TEST_F(RecordsTest, ShopRecordsRoundTrip) {
  const Shop s = fullShop();
  // Decoding the dump and dumping again must give the very same text, which checks record equality
  // and that each key keeps its place.
  const std::string text = s.toJson().dump();
  const Shop back = Shop::fromJson(Json::parse(text));
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.toJson().dump(), text);
  const Shop defaults;
  EXPECT_EQ(Shop::fromJson(defaults.toJson()).toJson().dump(), defaults.toJson().dump());
}

// ---- Story templates ----

TEST_F(RecordsTest, TemplateFromKeepsTheTwelveStoryKeys) {
  WarrantyInput w;
  w.concern = "Light on";
  w.oldPn = "OLD";
  w.caps = false;
  // from copies exactly twelve story keys, in this order. Part numbers such as oldPn and options
  // such as caps are not among them.
  const StoryTemplate t = StoryTemplate::from("Mine", w);
  EXPECT_EQ(t.name, "Mine");
  EXPECT_FALSE(t.id.isEmpty());
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.data.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"concern", "codes", "failure", "causeNote", "checks",
                                            "replaced", "programmed", "configured", "calibrated",
                                            "testDrive", "correctionNote", "ops"}));
  EXPECT_EQ(t.data["concern"], "Light on");
}

TEST_F(RecordsTest, ApplyToOverlaysOnlyTheTemplateKeys) {
  WarrantyInput input;
  input.concern = "Old concern";
  input.failure = "Coil";
  input.checks = {"scan"};
  input.caps = false;
  StoryTemplate t;
  t.data = Json::parse(R"({"concern":"New concern"})");
  WarrantyInput want = input;
  want.concern = "New concern";
  // applyTo returns a changed copy. Only keys present in the template replace input fields, and
  // the input passed in is left as it was.
  EXPECT_EQ(t.applyTo(input), want);
  EXPECT_EQ(input.concern, "Old concern");

  // A full template replaces its keys and leaves part numbers and options alone.
  WarrantyInput source;
  source.failure = "Pump";
  source.checks = {"tsb"};
  source.testDrive = false;
  // A template built from a whole input carries all twelve keys, so its values overwrite the story
  // fields. caps comes from input, because it is not a story key.
  const WarrantyInput applied = StoryTemplate::from("x", source).applyTo(input);
  EXPECT_EQ(applied.failure, "Pump");
  EXPECT_EQ(applied.checks, QStringList({"tsb"}));
  EXPECT_FALSE(applied.testDrive);
  EXPECT_FALSE(applied.caps);
}

TEST_F(RecordsTest, ApplyToLeavesOutValuesOfTheWrongKind) {
  WarrantyInput input;
  input.concern = "Keep";
  StoryTemplate t;
  // A key whose value has the wrong JSON type is skipped, leaving that field as the input had it,
  // while the other keys still apply.
  t.data = Json::parse(R"({"concern":5,"failure":"Pump","checks":"scan"})");
  const WarrantyInput out = t.applyTo(input);
  EXPECT_EQ(out.concern, "Keep");
  EXPECT_EQ(out.failure, "Pump");
  EXPECT_EQ(out.checks, input.checks);
}

// ---- Staff ----

TEST_F(RecordsTest, UserDecoding) {
  // With no role the user reads as tech, and with no id the name becomes the id. A name or PIN
  // stored as a number throws.
  const User u = User::fromJson(Json::parse(R"({"n":"Sam"})"));
  EXPECT_EQ(u.role, "tech");
  EXPECT_EQ(u.id, "Sam");
  EXPECT_FALSE(u.hasPin());
  EXPECT_EQ(User("Ann", "manager", "", QString("uid-1")).id, "uid-1");
  EXPECT_THROW(User::fromJson(Json::parse(R"({"n":1})")), FormatError);
  EXPECT_THROW(User::fromJson(Json::parse(R"({"p":1234})")), FormatError);
}

TEST_F(RecordsTest, PinIsStoredHashedAndMatchesExactly) {
  User u("Ann", "advisor");
  u.setPin("1234");
  EXPECT_TRUE(u.hasPin());
  EXPECT_FALSE(u.pin.contains("1234"));
  EXPECT_TRUE(u.pin.startsWith("pbkdf2-sha256$"));
  EXPECT_TRUE(u.pinMatches("1234"));
  // The match is exact: a shorter or longer PIN, a leading space, reordered digits and an empty
  // entry all fail.
  for (const char* wrong : {"", "123", "12345", " 1234", "4321"}) EXPECT_FALSE(u.pinMatches(wrong));
  // Fresh salt each time: the same PIN never gives the same stored text.
  User v("Bob", "tech");
  v.setPin("1234");
  EXPECT_NE(u.pin, v.pin);
  // The stored form survives the JSON form.
  EXPECT_TRUE(User::fromJson(u.toJson()).pinMatches("1234"));
  EXPECT_EQ(User::fromJson(u.toJson()).pin, u.pin);
  // An empty PIN clears it, and the stored p is written as empty text.
  u.setPin("");
  EXPECT_FALSE(u.hasPin());
  EXPECT_EQ(u.toJson()["p"], "");
}

TEST_F(RecordsTest, LegacyClearPinIsConvertedWhenRead) {
  // A stored p not in the hashed form is taken as a clear PIN and hashed while reading, so the
  // clear digits never reach the written JSON.
  const User u = User::fromJson(Json::parse(R"({"n":"Sam","r":"tech","p":"12"})"));
  EXPECT_TRUE(u.hasPin());
  EXPECT_NE(u.pin, "12");
  EXPECT_TRUE(u.pin.startsWith("pbkdf2-sha256$"));
  EXPECT_TRUE(u.pinMatches("12"));
  EXPECT_FALSE(u.pinMatches("123"));
  EXPECT_FALSE(u.pinMatches(""));
  EXPECT_FALSE(QString::fromStdString(u.toJson().dump()).contains("\"12\""));
}

TEST_F(RecordsTest, MalformedHashFormsAreTakenAsClearPins) {
  // Nothing a store can hold makes the check run unbounded or match anything else.
  // Well-formed but asking for more than twice today's work (10 million rounds took 18 s): never
  // run, so a check stays near a second.
  const QString hash32 = QString(43, 'A') + "=";
  // Each text is either unreadable (a non-numeric count, empty salt and hash) or asks for more
  // rounds than the cap allows. It is therefore taken as a clear PIN: the text itself becomes the
  // PIN and is hashed, and no other entry matches it.
  for (const QString stored :
       {QString("pbkdf2-sha256$2000000000$c2FsdA==$AAAA"), QString("pbkdf2-sha256$x$y$z"),
        QString("pbkdf2-sha256$1$$"), "pbkdf2-sha256$10000000$c2FsdA==$" + hash32,
        "pbkdf2-sha256$200001$c2FsdA==$" + hash32}) {
    const User u("Sam", "tech", stored);
    EXPECT_NE(u.pin, stored) << stored.toStdString();
    EXPECT_TRUE(u.pinMatches(stored)) << stored.toStdString();
    EXPECT_FALSE(u.pinMatches("1234")) << stored.toStdString();
  }
  // 200000 rounds is the highest count kept, so this well-formed text is stored unchanged.
  const QString atCap = "pbkdf2-sha256$200000$c2FsdA==$" + hash32;
  EXPECT_EQ(User("Sam", "tech", atCap).pin, atCap);
}

// The loop the PINs were hashed with before the library did it: stored hashes must still match.
QByteArray pbkdf2Loop(const QByteArray& password, const QByteArray& salt, int iterations,
                      int length) {
  // The HMAC is keyed with the password. Each 32-byte block starts by MACing the salt and a block
  // index counting from 1. Each later round MACs the previous output and XORs it into the block.
  // Blocks are appended until length is reached, and the excess is cut off.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  QByteArray out;
  for (quint32 block = 1; out.size() < length; ++block) {
    // The index is written most significant byte first, as four bytes.
    const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
    // reset clears the message data but keeps the key, so each round is a fresh MAC under the same
    // password.
    mac.reset();
    mac.addData(salt);
    mac.addData(index, 4);
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (qsizetype k = 0; k < t.size(); ++k) t[k] = char(t[k] ^ u[k]);
    }
    out += t;
  }
  out.truncate(length);
  return out;
}

TEST(Pbkdf2, SameBytesAsTheEarlierLoop) {
  const QByteArray longKey(100, 'k');  // longer than a SHA-256 block: hashed first
  const struct {
    QByteArray pin;
    QByteArray salt;
    int rounds;
    int length;
  } cases[] = {
      {"1234", QByteArray::fromHex("00ff10203040506070"), 1, 32},
      {"0000", "salt", 2, 32},
      {"", "salt", 1000, 32},  // no PIN
      {"9", "", 1000, 32},     // no salt
      {"\xc3\xa9\xc3\xa9", QByteArray(16, '\0'), 5000, 32},
      {longKey, "s", 3, 65},  // three blocks, the last one cut
      {"4321", "per-user salt!!!", 20000, 32},
  };
  // The cases cover one round and many, an empty PIN and an empty salt, non-ASCII bytes, an
  // all-zero salt, and 65 output bytes: two full blocks plus one byte of a third.
  for (const auto& c : cases)
    EXPECT_EQ(pbkdf2Sha256(c.pin, c.salt, c.rounds, c.length).toHex(),
              pbkdf2Loop(c.pin, c.salt, c.rounds, c.length).toHex())
        << c.pin.toStdString() << " " << c.rounds;
}

TEST(Pbkdf2, KnownAnswers) {
  // Fixed expected outputs tie pbkdf2Sha256 to PBKDF2-HMAC-SHA256 itself rather than only to the
  // loop above, including a 64-byte and a 40-byte output.
  EXPECT_EQ(pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(pbkdf2Sha256("password", "salt", 2, 32).toHex(),
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  EXPECT_EQ(
      pbkdf2Sha256("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40)
          .toHex(),
      "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

TEST(RoleLabel, NamesEachRole) {
  // Each role code the users carry maps to its display label.
  EXPECT_EQ(roleLabel("manager"), "Manager");
  EXPECT_EQ(roleLabel("advisor"), "Service advisor");
  EXPECT_EQ(roleLabel("tech"), "Technician");
  EXPECT_EQ(roleLabel("parts"), "Parts");
}

}  // namespace
