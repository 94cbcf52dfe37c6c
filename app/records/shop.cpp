/*
 * Reads and writes the shop's settings and the records kept inside them (saved jobs, markup tiers,
 * appointments, saved stories) as JSON objects, and hashes and checks user PINs. Each record's
 * toJson writes short keys that its own fromJson reads back. Each fromJson first requires an
 * object, so a non-object throws before any field is read. StoryTemplate keeps a chosen subset of
 * a WarrantyInput's JSON and lays it back over another input. User PINs are kept as a four-part
 * salted PBKDF2-SHA256 string, and a non-empty PIN in any other form is hashed when the User is
 * built.
 */
#include <QRandomGenerator>

#include "app/records/json_rules.h"
#include "app/records/model.h"
#include "app/records/pbkdf2.h"

using namespace jsonrules;

// Given both to Shop's constructor and to text() when the footer is read, so new settings and read
// settings share one default.
const QString kDefaultFooter = QStringLiteral("Thank you for your business.");

const QString kDefaultNotices = QStringLiteral(
    "Estimate: you receive a written estimate before work begins. No work beyond the amount you "
    "authorize is done without your approval.\n"
    "Replaced parts: you may ask for your replaced parts back when you authorize the work, except "
    "parts returned for warranty or core credit.\n"
    "Storage: vehicles not picked up within 3 days after you are told the work is done may be "
    "charged storage.\n"
    "We are not responsible for loss or damage to vehicles or articles left in vehicles from "
    "fire, theft or causes beyond our control.\n"
    "Warranty on our parts and labor is described in the terms on your invoice.");

namespace {

// A given id is kept, and newId() is called only when the id is empty: records read back keep
// their ids, and new ones get one.
QString orNewId(const QString& id) { return id.isEmpty() ? newId() : id; }

}  // namespace

// ---- CannedJob ----

CannedJob::CannedJob(QString name, QString id, QString note, double hours, QList<Line> parts)
    : id(orNewId(id)),
      name(std::move(name)),
      note(std::move(note)),
      hours(hours),
      parts(std::move(parts)) {}

Json CannedJob::toJson() const {
  Json j = Json::object();
  put(j, "id", jsonText(id));
  put(j, "name", jsonText(name));
  put(j, "note", jsonText(note));
  put(j, "hours", dbl(hours));
  put(j, "parts", list(parts));
  return j;
}

// The id goes through the constructor, so an empty id read here still ends up with a fresh one
// from orNewId.
CannedJob CannedJob::fromJson(const Json& j) {
  requireObject(j, "saved job");
  const QString jobId = idValue(j, "id");
  return CannedJob(text(j, "name"), jobId, text(j, "note"), number(j, "hours"),
                   records<Line>(j, "parts"));
}

// ---- MatrixTier ----

Json MatrixTier::toJson() const {
  // The short keys "u" (upTo) and "p" (markup) must match the keys fromJson reads.
  Json j = Json::object();
  put(j, "u", dbl(upTo));
  put(j, "p", dbl(markup));
  return j;
}

MatrixTier MatrixTier::fromJson(const Json& j) {
  requireObject(j, "matrix tier");
  return MatrixTier{number(j, "u"), number(j, "p")};
}

// ---- Appt ----

Appt::Appt(DateTime start, QString id, qint64 minutes, QString customer, QString phone,
           QString email, QString vehicle, QString reason, QString ticketId)
    : id(orNewId(id)),
      start(start),
      minutes(minutes),
      customer(std::move(customer)),
      phone(std::move(phone)),
      email(std::move(email)),
      vehicle(std::move(vehicle)),
      reason(std::move(reason)),
      ticketId(std::move(ticketId)) {}

Json Appt::toJson() const {
  Json j = Json::object();
  put(j, "id", jsonText(id));
  put(j, "w", jsonText(start.toIso()));
  put(j, "m", minutes);
  put(j, "c", jsonText(customer));
  put(j, "p", jsonText(phone));
  put(j, "e", jsonText(email));
  put(j, "v", jsonText(vehicle));
  put(j, "r", jsonText(reason));
  // The ticket link is written only when set, so only linked appointments carry a "t" key.
  if (!ticketId.isEmpty()) put(j, "t", jsonText(ticketId));
  return j;
}

Appt Appt::fromJson(const Json& j) {
  requireObject(j, "appointment");
  const QString apptId = idValue(j, "id");
  const DateTime when = dateOrNow(j, "w");
  // As in Shop::fromJson, the last argument of whole() is the value used for the length, here 60
  // minutes, when "m" gives none.
  return Appt(when, apptId, whole(j, "m", 60), text(j, "c"), text(j, "p"), text(j, "e"),
              text(j, "v"), text(j, "r"), text(j, "t"));
}

// ---- StoryTemplate ----

StoryTemplate StoryTemplate::from(const QString& name, const WarrantyInput& input) {
  // Only these keys of the input's JSON are copied. A key the input's JSON lacks is left out of
  // data, so applyTo keeps the other input's value for it.
  static const char* const kKeys[] = {"concern",    "codes",     "failure",        "causeNote",
                                      "checks",     "replaced",  "programmed",     "configured",
                                      "calibrated", "testDrive", "correctionNote", "ops"};
  const Json all = input.toJson();
  StoryTemplate t;
  t.name = name;
  for (const char* key : kKeys) {
    const auto it = all.find(key);
    if (it != all.end()) put(t.data, key, *it);
  }
  return t;
}

WarrantyInput StoryTemplate::applyTo(const WarrantyInput& input) const {
  Json merged = input.toJson();
  // Template values replace the input's values key by key at the top level, and keys the template
  // lacks keep the input's values.
  for (const auto& [key, value] : data.items()) merged[key] = value;
  try {
    return WarrantyInput::fromJson(merged);
  } catch (const FormatError&) {
    // A template value of the wrong kind is left out rather than losing the whole story.
    Json kept = input.toJson();
    // Each key is tried on top of the keys already kept, in data's order, and is kept only if the
    // result still parses. With a valid "concern" and a wrongly typed "ops", for example, the
    // concern is applied and the input's own ops stay.
    for (const auto& [key, value] : data.items()) {
      Json trial = kept;
      trial[key] = value;
      try {
        WarrantyInput::fromJson(trial);
        kept = std::move(trial);
      } catch (const FormatError&) {
      }
    }
    // kept only ever takes on trials that parsed.
    return WarrantyInput::fromJson(kept);
  }
}

Json StoryTemplate::toJson() const {
  Json j = Json::object();
  put(j, "id", jsonText(id));
  put(j, "n", jsonText(name));
  // A data value that is not an object is written as an empty object, because fromJson throws on a
  // non-object "d".
  put(j, "d", data.is_object() ? data : Json::object());
  return j;
}

StoryTemplate StoryTemplate::fromJson(const Json& j) {
  requireObject(j, "saved story");
  StoryTemplate t;
  t.id = idValue(j, "id");
  t.name = text(j, "n");
  // A missing "d" leaves data as it was default-built, while a present non-object throws instead
  // of being dropped.
  if (const Json* d = present(j, "d")) {
    if (!d->is_object()) throw FormatError("saved story data is not an object");
    t.data = *d;
  }
  return t;
}

// ---- Shop ----

Shop::Shop() : footer(kDefaultFooter), notices(kDefaultNotices) {}

Json Shop::toJson() const {
  Json j = Json::object();
  // Room is reserved for the 24 keys written below, so the count should follow if a key is added.
  j.get_ref<Json::object_t&>().reserve(24);
  put(j, "name", jsonText(name));
  put(j, "address", jsonText(address));
  put(j, "phone", jsonText(phone));
  put(j, "email", jsonText(email));
  put(j, "tech", jsonText(tech));
  put(j, "laborRate", dbl(laborRate));
  put(j, "partsTax", dbl(partsTax));
  put(j, "laborTax", dbl(laborTax));
  put(j, "suppliesPct", dbl(suppliesPct));
  put(j, "suppliesCap", dbl(suppliesCap));
  put(j, "footer", jsonText(footer));
  put(j, "terms", jsonText(terms));
  put(j, "logo", jsonText(logo));
  put(j, "mode", jsonText(mode));
  put(j, "notices", jsonText(notices));
  put(j, "nextInvoice", nextInvoice);
  put(j, "nextWorkOrder", nextWorkOrder);
  put(j, "nextTag", nextTag);
  put(j, "canned", list(canned));
  put(j, "matrix", list(matrix));
  put(j, "serviceMonths", serviceMonths);
  put(j, "serviceMiles", serviceMiles);
  put(j, "appts", list(appts));
  put(j, "stories", list(stories));
  return j;
}

Shop Shop::fromJson(const Json& j) {
  requireObject(j, "shop settings");
  Shop s;
  s.name = text(j, "name");
  s.address = text(j, "address");
  s.phone = text(j, "phone");
  s.email = text(j, "email");
  s.tech = text(j, "tech");
  s.laborRate = number(j, "laborRate");
  s.partsTax = number(j, "partsTax");
  s.laborTax = number(j, "laborTax");
  s.suppliesPct = number(j, "suppliesPct");
  s.suppliesCap = number(j, "suppliesCap");
  // Footer and notices fall back to the same defaults a new Shop has.
  s.footer = text(j, "footer", kDefaultFooter);
  s.terms = text(j, "terms");
  s.logo = text(j, "logo");
  s.mode = text(j, "mode");
  s.notices = text(j, "notices", kDefaultNotices);
  // Counters read without a stored value start at 1001 for invoices, 5001 for work orders and 1
  // for tags.
  s.nextInvoice = whole(j, "nextInvoice", 1001);
  s.nextWorkOrder = whole(j, "nextWorkOrder", 5001);
  s.nextTag = whole(j, "nextTag", 1);
  s.canned = recordsSkippingBad<CannedJob>(j, "canned");
  s.matrix = recordsSkippingBad<MatrixTier>(j, "matrix");
  s.serviceMonths = whole(j, "serviceMonths", 6);
  s.serviceMiles = whole(j, "serviceMiles", 5000);
  s.appts = recordsSkippingBad<Appt>(j, "appts");
  s.stories = recordsSkippingBad<StoryTemplate>(j, "stories");
  return s;
}

// ---- User ----

namespace {

// Stored PIN form: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
const QString kPinScheme = QStringLiteral("pbkdf2-sha256");
// Every new hash uses this count, and parsing accepts counts from 1 up to twice this.
constexpr int kPinIterations = 100000;
// A stored form asking for more work than this is no hash form (it is read as a clear PIN): a
// damaged or tampered store cannot make a PIN check take more than about a second.
constexpr int kMaxPinIterations = 2 * kPinIterations;
// New salts are 16 bytes. Parsing accepts any non-empty salt but requires a hash of exactly
// kHashBytes.
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

struct PinHash {
  int iterations = 0;
  QByteArray salt;
  QByteArray hash;
};

// Any failure returns none, and callers then treat the string as a clear PIN. The split must give
// exactly four parts, the scheme must match, and the count must lie in 1..kMaxPinIterations.
// Base64 is decoded strictly. A count field of 300000, for example, fails the range check.
std::optional<PinHash> parsePinHash(const QString& stored) {
  const QStringList parts = stored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != kPinScheme) return std::nullopt;
  bool ok = false;
  PinHash h;
  h.iterations = parts[1].toInt(&ok);
  if (!ok || h.iterations < 1 || h.iterations > kMaxPinIterations) return std::nullopt;
  const auto salt =
      QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const auto hash =
      QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes)
    return std::nullopt;
  h.salt = salt.decoded;
  h.hash = hash.decoded;
  return h;
}

QString hashPin(const QString& pin) {
  // The uninitialized bytes are overwritten in full: 16 bytes are filled as 4 quint32 words from
  // the system generator.
  QByteArray salt(kSaltBytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                        kSaltBytes / sizeof(quint32));
  // The stored string records the count it was made with, so pinMatches uses that count rather
  // than the current constant.
  const QByteArray hash = pbkdf2Sha256(pin.toUtf8(), salt, kPinIterations, kHashBytes);
  return kPinScheme + QLatin1Char('$') + QString::number(kPinIterations) + QLatin1Char('$') +
         QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') +
         QString::fromLatin1(hash.toBase64());
}

// Every byte difference is ORed into one value, so the loop covers the whole length instead of
// stopping at the first mismatch. Only a length difference returns early.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= (unsigned char)(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

User::User(QString name, QString role, QString pin, std::optional<QString> id)
    : name(std::move(name)), role(std::move(role)) {
  // Without an explicit id, the name serves as the id. An empty PIN, or one already in hash form,
  // is stored as given.
  this->id = id ? *id : this->name;
  // A PIN that is not in the hash form was stored in clear by an earlier version.
  if (!pin.isEmpty() && !parsePinHash(pin))
    setPin(pin);
  else
    this->pin = std::move(pin);
}

Json User::toJson() const {
  Json j = Json::object();
  put(j, "n", jsonText(name));
  put(j, "r", jsonText(role));
  put(j, "p", jsonText(pin));
  return j;
}

User User::fromJson(const Json& j) {
  requireObject(j, "user");
  // No id is passed, so a user read here takes its name as id, and the role falls back to "tech".
  // A clear "p" is hashed by the constructor.
  return User(text(j, "n"), text(j, "r", QStringLiteral("tech")), text(j, "p"));
}

// An empty PIN stays empty, which pinMatches reads as no PIN, so only an empty entry then matches.
void User::setPin(const QString& newPin) { pin = newPin.isEmpty() ? QString() : hashPin(newPin); }

bool User::pinMatches(const QString& entered) const {
  if (pin.isEmpty()) return entered.isEmpty();
  const std::optional<PinHash> h = parsePinHash(pin);
  if (!h) return sameBytes(pin.toUtf8(), entered.toUtf8());  // clear form set directly in memory
  // The entry is hashed with the stored salt and count and compared with the stored hash.
  return sameBytes(pbkdf2Sha256(entered.toUtf8(), h->salt, h->iterations, kHashBytes), h->hash);
}

// A role outside these four keys is returned unchanged as its own label.
QString roleLabel(const QString& role) {
  if (role == QLatin1String("manager")) return QStringLiteral("Manager");
  if (role == QLatin1String("advisor")) return QStringLiteral("Service advisor");
  if (role == QLatin1String("tech")) return QStringLiteral("Technician");
  if (role == QLatin1String("parts")) return QStringLiteral("Parts");
  return role;
}
