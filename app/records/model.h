#pragma once

// The job record and everything it owns, the shop settings and the staff record, with their
// JSON forms. Records are plain values; screens change them in place and then save.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/records/datetime.h"

using Json = nlohmann::ordered_json;

// Raised by fromJson when a present value has the wrong kind; the caller decides what survives.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
  // The key of the innermost record whose value broke the decode (empty when not known).
  std::string field;
};

// A map that keeps insertion order (the stored form writes entries in map order). Past a few
// entries a hash index finds keys, so large maps (thousands of checklist marks or alignment
// readings) are not walked on every lookup.
template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<QString, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  qsizetype size() const { return qsizetype(items_.size()); }
  bool isEmpty() const { return items_.empty(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }

  iterator find(const QString& key) { return items_.begin() + position(key); }
  const_iterator find(const QString& key) const { return items_.begin() + position(key); }
  bool contains(const QString& key) const { return find(key) != end(); }
  // Pointer to the value, or null when absent.
  V* get(const QString& key) {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }
  const V* get(const QString& key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }
  V value(const QString& key, const V& fallback = V()) const {
    const V* v = get(key);
    return v ? *v : fallback;
  }
  // Replaces the value of an existing key in place, or appends a new entry.
  void set(const QString& key, V value) {
    if (V* v = get(key))
      *v = std::move(value);
    else
      append(key, std::move(value));
  }
  V& operator[](const QString& key) {
    if (V* v = get(key)) return *v;
    append(key, V());
    return items_.back().second;
  }
  bool remove(const QString& key) {
    auto it = find(key);
    if (it == end()) return false;
    items_.erase(it);
    rebuildIndex();
    return true;
  }
  // The same as set() for each of `entries` in turn (they are moved from), with the room and the
  // key index made once for all of them: a reader's whole object at a time.
  void setAll(std::vector<Entry>& entries) {
    const size_t from = items_.size();
    items_.reserve(from + entries.size());
    for (Entry& e : entries) items_.push_back(std::move(e));
    settleFrom(from);
  }
  QStringList keys() const {
    QStringList k;
    for (const auto& e : items_) k << e.first;
    return k;
  }
  bool operator==(const OrderedMap& o) const { return items_ == o.items_; }

 private:
  static constexpr size_t kIndexFrom = 16;

  size_t position(const QString& key) const {
    if (items_.size() < kIndexFrom) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return i;
      return items_.size();
    }
    const auto it = index_.constFind(key);
    return it == index_.cend() ? items_.size() : size_t(*it);
  }
  void append(const QString& key, V value) {
    items_.emplace_back(key, std::move(value));
    if (items_.size() == kIndexFrom)
      rebuildIndex();
    else if (items_.size() > kIndexFrom)
      index_.insert(key, qsizetype(items_.size() - 1));
  }
  // Entries from `from` on were appended unchecked: one met before gives its value to the first
  // entry of its key and is dropped, the rest close up in order.
  void settleFrom(size_t from) {
    const size_t n = items_.size();
    size_t out = from;
    if (n < kIndexFrom) {
      for (size_t i = from; i < n; ++i) {
        size_t j = 0;
        while (j < out && !(items_[j].first == items_[i].first)) ++j;
        if (j < out) {
          items_[j].second = std::move(items_[i].second);
        } else {
          if (out != i) items_[out] = std::move(items_[i]);
          ++out;
        }
      }
    } else {
      if (from < kIndexFrom) {
        index_.clear();
        index_.reserve(qsizetype(n));
        for (size_t i = 0; i < from; ++i) index_.insert(items_[i].first, qsizetype(i));
      }
      for (size_t i = from; i < n; ++i) {
        const qsizetype had = index_.size();
        qsizetype& at = index_[items_[i].first];
        if (index_.size() == had) {
          items_[size_t(at)].second = std::move(items_[i].second);
        } else {
          at = qsizetype(out);
          if (out != i) items_[out] = std::move(items_[i]);
          ++out;
        }
      }
    }
    items_.erase(items_.begin() + qsizetype(out), items_.end());
    if (items_.size() < kIndexFrom) index_.clear();
  }
  void rebuildIndex() {
    index_.clear();
    if (items_.size() < kIndexFrom) return;
    index_.reserve(qsizetype(items_.size()));
    for (size_t i = 0; i < items_.size(); ++i) index_.insert(items_[i].first, qsizetype(i));
  }

  std::vector<Entry> items_;
  QHash<QString, qsizetype> index_;  // key to position, kept while there are kIndexFrom or more
};

// ---- Shared decoders and ids ----

// Lenient double from any decoded JSON value (rule 2); never NaN or infinity.
double numOf(const Json& v);
// Lenient whole number (rule 3); none for anything unreadable or out of the 64-bit range.
std::optional<qint64> intOrNull(const Json& v);
// A new opaque record id: time in microseconds, a process-wide counter, a random 0..998.
QString newId();
// Tests fix the id sources and restart the counter at 0; empty functions restore the clock
// and random source.
void setIdSourcesForTests(std::function<qint64()> micros, std::function<int()> random);

// JSON <-> QString helpers shared by every record.
inline Json jsonText(const QString& s) { return Json(s.toStdString()); }
QString textOf(const Json& v);  // rule 10: text form of any value

// ---- Job records ----

// Which record object a job is. A job made or read anew gets a new serial; copies and moves keep
// it, and edits in place never change it. A list of values gives no object identity, so this is
// how a screen tells a job edited in place from one the cloud replaced with a record read from
// its data. Never stored, and ignored when records are compared.
struct RecordInstance {
  quint64 serial = next();
  static quint64 next();
  bool operator==(const RecordInstance&) const { return true; }
};

struct WarrantyInput {
  QString concern;
  QString codes;
  QString failure;
  QString causeNote;
  QStringList checks{"concern", "scan", "tsb", "connector", "power"};  // a set, insertion order
  QString replaced;
  QString oldPn;
  QString newPn;
  QString swBefore;
  QString swAfter;
  bool programmed = false;
  bool configured = false;
  bool calibrated = false;
  bool testDrive = true;
  QString correctionNote;
  QString qYear;
  QString qMake;
  QString qModel;
  QString qText;
  QString ops;
  bool showOps = true;
  bool caps = true;
  QString sharedKey;

  Json toJson() const;
  static WarrantyInput fromJson(const Json& j);
  bool operator==(const WarrantyInput&) const = default;
};

struct TireRead {
  std::optional<qint64> tread;  // 32nds of an inch
  std::optional<qint64> psi;
  std::optional<qint64> brake;  // pad thickness, mm

  Json toJson() const;
  bool operator==(const TireRead&) const = default;
};

struct Mark {
  QString grade;  // "g", "y", "r", "na" or empty
  QString note;
  std::optional<qint64> mm;

  Mark() = default;
  Mark(QString grade, QString note, std::optional<qint64> mm = std::nullopt)
      : grade(std::move(grade)), note(std::move(note)), mm(mm) {}
  Json toJson() const;
  static Mark fromJson(const Json& j);
  bool operator==(const Mark&) const = default;
};

struct Line {
  QString id;
  QString kind;  // "labor", "part", "sublet", "fee"
  QString desc;
  QString partNo;
  double qty = 1;
  double price = 0;
  double cost = 0;

  Line() : Line(QStringLiteral("labor")) {}
  explicit Line(QString kind, QString id = {}, QString desc = {}, QString partNo = {},
                double qty = 1, double price = 0, double cost = 0);
  Json toJson() const;
  static Line fromJson(const Json& j);
  bool operator==(const Line&) const = default;
};

// Constructs a record without drawing an id or reading the clock (the decoders fill it in).
struct BlankRecord {};

struct Rec {
  QString id;
  QString job;
  QString cat;
  QString priority;          // "now", "soon", "later"
  QString status = "open";   // "open", "approved", "declined"
  double est = 0;
  QString note;
  QStringList media;
  QString item;              // checklist item it came from
  double hours = 0;
  double partsPrice = 0;
  QString partNo;
  QString concern;
  QString cause;
  QString correction;
  QList<Line> parts;
  bool noParts = false;      // key "np"
  QString followedUp;        // key "fu"

  Rec();
  explicit Rec(BlankRecord);
  Rec(QString cat, QString job, QString priority);
  Json toJson() const;
  static Rec fromJson(const Json& j);
  // Money (defined with the money rules).
  double total(double rate) const;
  double partsTotal() const;
  bool operator==(const Rec&) const = default;
};

struct Payment {
  QString id;
  QString method;  // "m"
  QString by;      // "b"
  double amount = 0;  // "a"
  DateTime time;      // "t"

  Payment();
  Payment(QString method, double amount, QString by = {}, QString id = {},
          std::optional<DateTime> time = std::nullopt);
  Json toJson() const;
  static Payment fromJson(const Json& j);
  bool operator==(const Payment&) const = default;
};

struct Punch {
  QString by;    // "b"
  QString byId;  // "i"
  DateTime start;               // "s"
  std::optional<DateTime> end;  // "e"

  Json toJson() const;
  static Punch fromJson(const Json& j);
  double hours() const;  // defined with the money rules
  bool operator==(const Punch&) const = default;
};

struct Auth {
  QString kind;  // "k": "dropoff", "estimate", "pickup"
  QString name;  // "n"
  QString how;   // "m"
  QString by;    // "b"
  QString signature;  // "p": PNG bytes in base64, empty = none
  DateTime time;      // "t"
  double amount = 0;  // "a"

  Json toJson() const;
  static Auth fromJson(const Json& j);
  bool operator==(const Auth&) const = default;
};

struct Concern {
  QString text;     // "t"
  QString service;  // "s"

  Json toJson() const;
  static Concern fromJson(const Json& j);
  bool operator==(const Concern&) const = default;
};

struct Msg {
  DateTime time;  // "t"
  QString text;   // "x"
  QString kind = "note";  // "k": "note", "idea", "customer"
  QString from;   // "f"

  Json toJson() const;
  static Msg fromJson(const Json& j);
  bool operator==(const Msg&) const = default;
};

struct Ticket {
  QString id;
  DateTime created;
  QString customer;
  QString phone;
  QString email;
  QString vehicle;
  QString vin;
  QString mileageIn;
  QString mileageOut;
  QString ro;
  QString tech;
  WarrantyInput w;
  OrderedMap<Mark> mpi;
  OrderedMap<TireRead> tires;  // LF, RF, LR, RR, SP first
  qint64 specFront = 35;
  qint64 specRear = 35;
  OrderedMap<QString> align;
  QList<Rec> recs;
  QList<Line> lines;
  QList<Msg> chat;
  QString chatEmail;
  std::optional<qint64> invoiceNo;
  // The shop's labour rate when the job was invoiced (0: not known, as in stores from before it
  // was kept): work the invoice bills by no hour is estimated at it, whatever the rate is now.
  double invoiceRate = 0;
  bool paid = false;
  QString payMethod;
  double discount = 0;
  QString inspectNote;
  QStringList photos;
  QString stage = "writeup";
  std::optional<qint64> workOrder;
  QString tag;
  QString advisor;
  QString techUser;
  QString partsUser;
  QString advisorId;
  QString techId;
  QString partsId;
  QString assignedTo;
  QString assignedId;
  OrderedMap<QStringList> walk;
  std::optional<bool> windshieldCracked;
  std::optional<bool> spareTire;
  std::optional<bool> wheelLock;
  std::optional<qint64> keys;
  QString damage;
  QString plate;
  QList<Concern> concerns;
  bool inspectDone = false;
  bool warrantyOnly = false;
  QList<Auth> auths;
  QList<Msg> corrections;
  std::optional<DateTime> closedAt;
  bool archived = false;
  QString archivedBy;
  bool demo = false;
  QList<Payment> payments;
  QList<Punch> punches;
  RecordInstance instance;

  // A missing id gets newId, a missing created time the current local time.
  explicit Ticket(std::optional<QString> id = std::nullopt,
                  std::optional<DateTime> created = std::nullopt);
  Json toJson() const;
  static Ticket fromJson(const Json& j);
  QString title() const;
  bool operator==(const Ticket&) const = default;
};

// The job's JSON text straight from the record: byte for byte the compact dump of toJson().
std::string encodeTicket(const Ticket& t);
void appendTicket(std::string& out, const Ticket& t);
// Reads a job from its JSON text without a tree; FormatError when the text is not one JSON
// object or the job is undecodable. A number literal that fits no double reads as its rule's
// fall-back.
Ticket decodeTicket(std::string_view text);
// Many job texts read as decodeTicket reads each, as a store's load does: shared among up to four
// threads when there are many, results in the texts' order. An item is none when its text is not
// a decodable job.
std::vector<std::optional<Ticket>> decodeTickets(const std::vector<std::string_view>& texts);

// A stored job that does not decode, as far as its text still tells: its number ("RO 1042",
// "WO 5001") and customer where they can be read, and why it could not be ("a price out of
// range"). The text is kept as stored.
struct UnreadableJob {
  QByteArray text;
  QString number;
  QString customer;
  QString reason;
};
UnreadableJob describeUnreadableJob(QByteArray text);

// ---- Shop settings and staff ----

struct CannedJob {
  QString id;
  QString name;
  QString note;
  double hours = 0;
  QList<Line> parts;

  CannedJob() : CannedJob(QString()) {}
  explicit CannedJob(QString name, QString id = {}, QString note = {}, double hours = 0,
                     QList<Line> parts = {});
  Json toJson() const;
  static CannedJob fromJson(const Json& j);
  bool operator==(const CannedJob&) const = default;
};

struct MatrixTier {
  double upTo = 0;    // "u": highest cost covered; 0 or less = no upper limit
  double markup = 0;  // "p": percent

  Json toJson() const;
  static MatrixTier fromJson(const Json& j);
  bool operator==(const MatrixTier&) const = default;
};

struct Appt {
  QString id;
  DateTime start;  // "w"
  qint64 minutes = 60;
  QString customer;
  QString phone;
  QString email;
  QString vehicle;
  QString reason;
  QString ticketId;  // "t", written only when not empty

  Appt() : Appt(DateTime::now()) {}
  explicit Appt(DateTime start, QString id = {}, qint64 minutes = 60, QString customer = {},
                QString phone = {}, QString email = {}, QString vehicle = {},
                QString reason = {}, QString ticketId = {});
  Json toJson() const;
  static Appt fromJson(const Json& j);
  bool operator==(const Appt&) const = default;
};

struct StoryTemplate {
  QString id;
  QString name;
  Json data = Json::object();  // WarrantyInput JSON keys to values

  StoryTemplate() : id(newId()) {}
  static StoryTemplate from(const QString& name, const WarrantyInput& input);
  WarrantyInput applyTo(const WarrantyInput& input) const;
  Json toJson() const;
  static StoryTemplate fromJson(const Json& j);
  bool operator==(const StoryTemplate&) const = default;
};

extern const QString kDefaultNotices;
extern const QString kDefaultFooter;

struct Shop {
  QString name;
  QString address;
  QString phone;
  QString email;
  QString tech;
  double laborRate = 0;
  double partsTax = 0;
  double laborTax = 0;
  double suppliesPct = 0;
  double suppliesCap = 0;
  QString footer;
  QString terms;
  QString logo;
  QString mode;
  QString notices;
  qint64 nextInvoice = 1001;
  qint64 nextWorkOrder = 5001;
  qint64 nextTag = 1;
  QList<CannedJob> canned;
  QList<MatrixTier> matrix;
  qint64 serviceMonths = 6;
  qint64 serviceMiles = 5000;
  QList<Appt> appts;
  QList<StoryTemplate> stories;

  Shop();
  Json toJson() const;
  static Shop fromJson(const Json& j);
  bool operator==(const Shop&) const = default;
};

// The shop's number counters (Shop::nextInvoice, nextWorkOrder, nextTag).
enum class ShopCounter { Invoice, WorkOrder, Tag };

struct User {
  QString name;
  QString role = "tech";
  QString pin;  // stored (hashed) form; empty = no PIN
  QString id;   // not stored; the name unless given

  User() = default;
  User(QString name, QString role, QString pin = {}, std::optional<QString> id = std::nullopt);
  Json toJson() const;
  static User fromJson(const Json& j);
  bool hasPin() const { return !pin.isEmpty(); }
  void setPin(const QString& pin);
  bool pinMatches(const QString& entered) const;
  bool operator==(const User&) const = default;
};

// Role labels shown to people.
QString roleLabel(const QString& role);
