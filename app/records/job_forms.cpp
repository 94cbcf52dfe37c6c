// The JSON forms of the job and everything it owns: each record's keys once, in stored order,
// with the rule that reads them. The lists drive writing, reading and the tree forms.

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "app/records/json_codec.h"
#include "app/records/json_rules.h"
#include "app/records/parts.h"

namespace codec {

namespace {

// The five positions in the order each job's tire map starts with.
constexpr const char* kTirePositions[] = {"LF", "RF", "LR", "RR", "SP"};

const OrderedMap<TireRead>& fiveEmptyTires() {
  // Built once and then copied into each job whose tires are read or reset, with a blank reading
  // at each position.
  static const OrderedMap<TireRead> five = [] {
    OrderedMap<TireRead> t;
    for (const char* pos : kTirePositions) t.set(QString::fromLatin1(pos), {});
    return t;
  }();
  return five;
}

// An object whose values are read by `readValue` into `map` entries, in stored order; a key
// seen again replaces its value in place.
template <class V, class ReadValue>
void readMap(Reader& r, OrderedMap<V>& map, const char* what, ReadValue readValue) {
  // Anything but an object throws, and `what` names the part in the error.
  if (r.peek() != Reader::Kind::Object) throw FormatError(std::string(what) + " is not an object");
  // Gathered first, so the map is sized and indexed once (checklists hold dozens of entries).
  thread_local std::vector<typename OrderedMap<V>::Entry> read;
  // Cleared first as well: a read that threw part-way left its entries in this thread's buffer.
  read.clear();
  std::string_view key;
  r.beginObject();
  for (bool more = r.firstKey(key); more; more = r.nextKey(key)) {
    QString k = r.keyText(key);
    // The key is moved into the entry. readValue consumes exactly one value, so the reader stays
    // at the next key.
    read.emplace_back(std::move(k), readValue(r));
  }
  // setAll applies the entries in stored order, and a repeated key replaces its earlier value in
  // place.
  map.setAll(read);
  // Cleared again so the thread's buffer holds no read values between calls.
  read.clear();
}

template <class V, class WriteValue>
void writeMap(Writer& w, const OrderedMap<V>& map, WriteValue writeValue) {
  w.raw('{');
  bool first = true;
  // Entries are written in map order, which is the order in which they were read or set.
  for (const auto& [k, v] : map) {
    // `first` tells mapKey whether this key is the first in the object.
    w.mapKey(k, first);
    first = false;
    writeValue(w, v);
  }
  w.raw('}');
}

}  // namespace

template <>
struct Form<WarrantyInput> {
  using W = WarrantyInput;
  static W blank() { return W(); }
  static W absent() { return W(); }
  static const auto& fields() {
    // The array order is the stored key order, and the size must match the 23 entries.
    static const std::array<Field<W>, 23> f{
        text<&W::concern>("concern"),
        text<&W::codes>("codes"),
        text<&W::failure>("failure"),
        text<&W::causeNote>("causeNote"),
        // A set: a repeated key is kept once, at its first place.
        Field<W>{"checks", [](Writer& w, const W& r) { w.texts(r.checks); },
                 [](Reader& rd, W& r) {
                   // Cleared before reading so the stored list replaces the current one. Example:
                   // ["a", "b", "a"] reads as ["a", "b"].
                   r.checks.clear();
                   for (const QString& key : readTexts(rd))
                     if (!r.checks.contains(key)) r.checks << key;
                 },
                 [](W& r) { r.checks = W().checks; }, nullptr,
                 [](const W& a, const W& b) { return a.checks == b.checks; }},
        text<&W::replaced>("replaced"),
        text<&W::oldPn>("oldPn"),
        text<&W::newPn>("newPn"),
        text<&W::swBefore>("swBefore"),
        text<&W::swAfter>("swAfter"),
        flag<&W::programmed>("programmed"),
        flag<&W::configured>("configured"),
        flag<&W::calibrated>("calibrated"),
        trueFlag<&W::testDrive>("testDrive"),
        text<&W::correctionNote>("correctionNote"),
        text<&W::ops>("ops"),
        trueFlag<&W::showOps>("showOps"),
        text<&W::qYear>("qYear"),
        text<&W::qMake>("qMake"),
        text<&W::qModel>("qModel"),
        text<&W::qText>("qText"),
        text<&W::sharedKey>("sharedKey"),
        trueFlag<&W::caps>("caps"),
    };
    return f;
  }
};

template <>
struct Form<TireRead> {
  static TireRead blank() { return {}; }
  static const auto& fields() {
    // The short keys "t", "p" and "b" hold optional whole numbers.
    static const std::array<Field<TireRead>, 3> f{
        optWhole<&TireRead::tread>("t"),
        optWhole<&TireRead::psi>("p"),
        optWhole<&TireRead::brake>("b"),
    };
    return f;
  }
};

template <>
struct Form<Mark> {
  static Mark blank() { return {}; }
  static const auto& fields() {
    static const std::array<Field<Mark>, 3> f{
        text<&Mark::grade>("g"),
        text<&Mark::note>("n"),
        unless(optWhole<&Mark::mm>("mm"), [](const Mark& m) { return !m.mm; }),
    };
    return f;
  }
};

// A mark is compared by its stored fields and a tire reading by ==. Any other value falls back to
// sameValue.
bool sameEntry(const Mark& a, const Mark& b) { return sameRecord(a, b); }
bool sameEntry(const TireRead& a, const TireRead& b) { return a == b; }
template <class V>
bool sameEntry(const V& a, const V& b) {
  return sameValue(a, b);
}

// Maps compared entry by entry, keys and values first by their shared data.
template <class V>
bool sameValue(const OrderedMap<V>& a, const OrderedMap<V>& b) {
  if (a.size() != b.size()) return false;
  // Entries are compared in order, so the same pairs in a different order count as different.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (!sameValue(i->first, j->first) || !sameEntry(i->second, j->second)) return false;
  return true;
}

template <>
struct Form<Line> {
  static Line blank() { return Line(QString(), QStringLiteral("-")); }
  static const auto& fields() {
    static const std::array<Field<Line>, 7> f{
        id<&Line::id>("id"),
        text<&Line::kind, "labor">("kind"),
        text<&Line::desc>("desc"),
        text<&Line::partNo>("partNo"),
        amount<&Line::qty>("qty"),  // a line without "qty" reads as 0, not the constructor's 1
        amount<&Line::price>("price"),
        unless(amount<&Line::cost>("cost"), [](const Line& l) { return !(l.cost > 0); }),
    };
    return f;
  }
};

template <>
struct Form<Rec> {
  // Built with the BlankRecord tag rather than the constructor that takes a category, job and
  // priority.
  static Rec blank() { return Rec(BlankRecord{}); }
  static const auto& fields() {
    static const std::array<Field<Rec>, 18> f{
        id<&Rec::id>("id"),
        text<&Rec::job>("job"),
        text<&Rec::cat>("cat"),
        text<&Rec::priority, "soon">("priority"),
        text<&Rec::status, "open">("status"),
        amount<&Rec::est>("est"),
        text<&Rec::note>("note"),
        texts<&Rec::media>("media"),
        text<&Rec::item>("item"),
        amount<&Rec::hours>("hours"),
        amount<&Rec::partsPrice>("partsPrice"),
        text<&Rec::partNo>("partNo"),
        text<&Rec::concern>("concern"),
        text<&Rec::cause>("cause"),
        text<&Rec::correction>("correction"),
        records<&Rec::parts>("parts"),
        unless(flag<&Rec::noParts>("np"), [](const Rec& r) { return !r.noParts; }),
        unless(textForm<&Rec::followedUp>("fu"), [](const Rec& r) { return r.followedUp.isEmpty(); }),
    };
    return f;
  }
};

template <>
struct Form<Payment> {
  static Payment blank() { return Payment(QString(), 0, QString(), QStringLiteral("-"), DateTime{}); }
  static const auto& fields() {
    static const std::array<Field<Payment>, 5> f{
        id<&Payment::id>("id"),
        amount<&Payment::amount>("a"),
        text<&Payment::method>("m"),
        text<&Payment::by>("b"),
        dateOrNow<&Payment::time>("t"),
    };
    return f;
  }
};

template <>
struct Form<Punch> {
  static Punch blank() { return {}; }
  static const auto& fields() {
    static const std::array<Field<Punch>, 4> f{
        text<&Punch::by>("b"),
        text<&Punch::byId>("i"),
        dateOrNow<&Punch::start>("s"),
        // An unreadable end leaves the punch open.
        unless(optDate<&Punch::end>("e"), [](const Punch& p) { return !p.end; }),
    };
    return f;
  }
};

template <>
struct Form<Auth> {
  static Auth blank() { return {}; }
  static const auto& fields() {
    // Single-letter keys, in the stored order listed here.
    static const std::array<Field<Auth>, 7> f{
        text<&Auth::kind>("k"),          text<&Auth::name>("n"),
        text<&Auth::how>("m"),           dateOrNow<&Auth::time>("t"),
        amount<&Auth::amount>("a"),      text<&Auth::by>("b"),
        text<&Auth::signature>("p"),
    };
    return f;
  }
};

template <>
struct Form<Concern> {
  static Concern blank() { return {}; }
  static const auto& fields() {
    static const std::array<Field<Concern>, 2> f{
        text<&Concern::text>("t"),
        text<&Concern::service>("s"),
    };
    return f;
  }
};

template <>
struct Form<Msg> {
  static Msg blank() { return {}; }
  static const auto& fields() {
    static const std::array<Field<Msg>, 4> f{
        dateOrNow<&Msg::time>("t"),
        text<&Msg::text>("x"),
        text<&Msg::kind, "note">("k"),
        text<&Msg::from>("f"),
    };
    return f;
  }
};

template <>
struct Form<Ticket> {
  using T = Ticket;
  static T blank() { return T(QString(), DateTime{}); }
  static const auto& fields() {
    // 57 fields, and their array order is the stored key order of a job.
    static const std::array<Field<T>, 57> f{
        id<&T::id>("id"),
        dateOrNow<&T::created>("created"),
        text<&T::customer>("customer"),
        text<&T::phone>("phone"),
        text<&T::email>("email"),
        text<&T::vehicle>("vehicle"),
        text<&T::vin>("vin"),
        text<&T::mileageIn>("mileageIn"),
        text<&T::mileageOut>("mileageOut"),
        text<&T::ro>("ro"),
        text<&T::tech>("tech"),
        record<&T::w>("w"),
        Field<T>{"mpi",
                 [](Writer& w, const T& t) {
                   writeMap(w, t.mpi, [](Writer& w, const Mark& m) { writeRecord(w, m); });
                 },
                 [](Reader& r, T& t) {
                   // Cleared first, so stored marks replace the current ones instead of merging
                   // with them.
                   t.mpi.clear();
                   readMap(r, t.mpi, "mpi", [](Reader& r) { return readRecord<Mark>(r); });
                 },
                 [](T& t) { t.mpi.clear(); }, nullptr,
                 [](const T& a, const T& b) { return sameValue(a.mpi, b.mpi); }},
        // The five positions always come first; a stored reading replaces its position in
        // place, any other position is added after them.
        Field<T>{"tires",
                 [](Writer& w, const T& t) {
                   writeMap(w, t.tires, [](Writer& w, const TireRead& v) { writeRecord(w, v); });
                 },
                 [](Reader& r, T& t) {
                   // Seeded with the five positions, which the stored readings then replace in
                   // place.
                   t.tires = fiveEmptyTires();
                   readMap(r, t.tires, "tires", [](Reader& r) { return readRecord<TireRead>(r); });
                 },
                 [](T& t) { t.tires = fiveEmptyTires(); }, nullptr,
                 [](const T& a, const T& b) { return sameValue(a.tires, b.tires); }},
        whole<&T::specFront, 35>("specFront"),
        whole<&T::specRear, 35>("specRear"),
        Field<T>{"align",
                 [](Writer& w, const T& t) {
                   writeMap(w, t.align, [](Writer& w, const QString& v) { w.text(v); });
                 },
                 [](Reader& r, T& t) {
                   // Cleared first, so a stored alignment replaces the current one.
                   t.align.clear();
                   readMap(r, t.align, "align", [](Reader& r) { return readItemText(r); });
                 },
                 [](T& t) { t.align.clear(); }, nullptr,
                 [](const T& a, const T& b) { return sameValue(a.align, b.align); }},
        records<&T::recs>("recs"),
        records<&T::lines>("lines"),
        records<&T::chat>("chat"),
        text<&T::chatEmail>("chatEmail"),
        optWhole<&T::invoiceNo>("invoiceNo"),
        flag<&T::paid>("paid"),
        text<&T::payMethod>("payMethod"),
        amount<&T::discount>("discount"),
        text<&T::inspectNote>("inspectNote"),
        texts<&T::photos>("photos"),
        text<&T::stage, "writeup">("stage"),
        optWhole<&T::workOrder>("workOrder"),
        textForm<&T::tag>("tag"),
        text<&T::advisor>("advisor"),
        text<&T::techUser>("techUser"),
        text<&T::partsUser>("partsUser"),
        text<&T::advisorId>("advisorId"),
        text<&T::techId>("techId"),
        text<&T::partsId>("partsId"),
        text<&T::assignedTo>("assignedTo"),
        text<&T::assignedId>("assignedId"),
        Field<T>{"walk",
                 [](Writer& w, const T& t) {
                   writeMap(w, t.walk, [](Writer& w, const QStringList& v) { w.texts(v); });
                 },
                 [](Reader& r, T& t) {
                   t.walk.clear();
                   readMap(r, t.walk, "walk", [](Reader& r) {
                     const Reader::Kind k = r.peek();
                     // A null spot is consumed and reads as an empty list. Any other value that is
                     // not a list throws.
                     if (k == Reader::Kind::Null) return r.null(), QStringList();
                     if (k != Reader::Kind::Array) throw FormatError("walk spot is not a list");
                     return readTexts(r);
                   });
                 },
                 [](T& t) { t.walk.clear(); }, nullptr,
                 [](const T& a, const T& b) { return sameValue(a.walk, b.walk); }},
        optFlag<&T::windshieldCracked>("windshieldCracked"),
        optFlag<&T::spareTire>("spareTire"),
        optFlag<&T::wheelLock>("wheelLock"),
        optWhole<&T::keys>("keys"),
        text<&T::damage>("damage"),
        text<&T::plate>("plate"),
        records<&T::concerns>("concerns"),
        flag<&T::inspectDone>("inspectDone"),
        flag<&T::warrantyOnly>("warrantyOnly"),
        flag<&T::archived>("archived"),
        text<&T::archivedBy>("archivedBy"),
        unless(flag<&T::demo>("demo"), [](const T& t) { return !t.demo; }),
        records<&T::auths>("auths"),
        records<&T::payments>("payments"),
        records<&T::punches>("punches"),
        records<&T::corrections>("corrections"),
        optDate<&T::closedAt>("closedAt"),
        // Last and only when known, so a job invoiced before it was kept reads and writes as it
        // always did.
        unless(amount<&T::invoiceRate>("invoiceRate"),
               [](const T& t) { return !(t.invoiceRate > 0); }),
    };
    return f;
  }
};

namespace {

// The tree forms go through the text: one list of keys serves both.
template <class R>
Json treeOf(const R& rec) {
  // Encodes to text, then parses that text into a tree, so the tree form follows the same key
  // lists and order as the stored text.
  return Json::parse(encodeText(rec));
}

template <class R>
R fromTree(const Json& j, const char* what) {
  // A tree that is not an object is refused before any text is made from it.
  jsonrules::requireObject(j, what);
  // The text is written compactly, and invalid UTF-8 is replaced instead of throwing, so the
  // decoder sees the same keys and values.
  return decodeText<R>(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

}  // namespace codec

using codec::fromTree;
using codec::treeOf;

// Each tree form below goes through the text form, so tree and text stay alike field for field.
Json WarrantyInput::toJson() const { return treeOf(*this); }
WarrantyInput WarrantyInput::fromJson(const Json& j) {
  return fromTree<WarrantyInput>(j, "warranty input");
}
Json TireRead::toJson() const { return treeOf(*this); }
Json Mark::toJson() const { return treeOf(*this); }
Mark Mark::fromJson(const Json& j) { return fromTree<Mark>(j, "mark"); }
Json Line::toJson() const { return treeOf(*this); }
Line Line::fromJson(const Json& j) { return fromTree<Line>(j, "line"); }
Json Rec::toJson() const { return treeOf(*this); }
Rec Rec::fromJson(const Json& j) { return fromTree<Rec>(j, "recommended job"); }
Json Payment::toJson() const { return treeOf(*this); }
Payment Payment::fromJson(const Json& j) { return fromTree<Payment>(j, "payment"); }
Json Punch::toJson() const { return treeOf(*this); }
Punch Punch::fromJson(const Json& j) { return fromTree<Punch>(j, "punch"); }
Json Auth::toJson() const { return treeOf(*this); }
Auth Auth::fromJson(const Json& j) { return fromTree<Auth>(j, "authorisation"); }
Json Concern::toJson() const { return treeOf(*this); }
Concern Concern::fromJson(const Json& j) { return fromTree<Concern>(j, "concern"); }
Json Msg::toJson() const { return treeOf(*this); }
Msg Msg::fromJson(const Json& j) { return fromTree<Msg>(j, "message"); }
Json Ticket::toJson() const { return treeOf(*this); }
Ticket Ticket::fromJson(const Json& j) { return fromTree<Ticket>(j, "job"); }

std::string encodeTicket(const Ticket& t) { return codec::encodeText(t); }

// Appends to `out` without clearing it, so several jobs can be written into one buffer.
void appendTicket(std::string& out, const Ticket& t) {
  codec::Writer w(out);
  codec::writeRecord(w, t);
}

// Throws on text that does not read as a job; describeUnreadableJob relies on the FormatError it
// throws.
Ticket decodeTicket(std::string_view text) { return codec::decodeText<Ticket>(text); }

std::vector<std::optional<Ticket>> decodeTickets(const std::vector<std::string_view>& texts) {
  // Each thread keeps its own table of shared texts and its own list stacks. The only texts jobs
  // of two threads share are those of the blank records, and those are only read (their counts
  // are atomic).
  std::vector<std::optional<Ticket>> jobs(texts.size());
  inParts(texts.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      try {
        jobs[i].emplace(decodeTicket(texts[i]));
      } catch (const std::exception&) {
      }
    }
  });
  return jobs;
}

// Two jobs are equal here when every stored field compares equal.
bool sameStoredForm(const Ticket& a, const Ticket& b) { return codec::sameRecord(a, b); }

namespace {

// Why a job did not decode, in the words the user reads.
QString unreadableReason(const FormatError& e) {
  const std::string& key = e.field;
  // An amount out of range is named by its key. Example: "price" gives "a price out of range", "a"
  // gives "an amount out of range", and an unlisted key gives "a number out of range".
  if (std::string_view(e.what()) == "amount out of range") {
    static const std::pair<const char*, const char*> kAmounts[] = {
        {"price", "a price"},       {"cost", "a cost"},     {"qty", "a quantity"},
        {"hours", "hours"},         {"est", "an estimate"}, {"partsPrice", "a parts price"},
        {"discount", "a discount"}, {"a", "an amount"},
    };
    for (const auto& [k, words] : kAmounts)
      if (key == k) return QString::fromLatin1(words) + QStringLiteral(" out of range");
    return QStringLiteral("a number out of range");
  }
  // Text that is not JSON any more, wherever it breaks.
  if (key.empty() || std::string_view(e.what()).starts_with("bad JSON"))
    return QStringLiteral("damaged text");
  // Any other failure names its key, as in: an unreadable "vin".
  return QStringLiteral("an unreadable \"%1\"").arg(QString::fromStdString(key));
}

}  // namespace

UnreadableJob describeUnreadableJob(QByteArray text) {
  UnreadableJob out;
  out.text = std::move(text);
  // A view into out.text, which stays unchanged for the rest of the function.
  const std::string_view bytes(out.text.constData(), size_t(out.text.size()));
  try {
    // Decoded again only to learn why it fails.
    decodeTicket(bytes);
    out.reason = QStringLiteral("damaged text");  // decodes here: it failed for another reason
  } catch (const FormatError& e) {
    out.reason = unreadableReason(e);
  } catch (const std::exception&) {
    out.reason = QStringLiteral("damaged text");
  }
  // The number and the customer, read from the top of the text until it breaks.
  QString ro;
  std::optional<qint64> workOrder;
  try {
    // A second pass over the top-level keys only. The values read before the text breaks are kept.
    codec::Reader r(bytes.data(), bytes.data() + bytes.size());
    if (r.peek() == codec::Reader::Kind::Object) {
      std::string_view key;
      r.beginObject();
      for (bool more = r.firstKey(key); more; more = r.nextKey(key)) {
        const bool isText = r.peek() == codec::Reader::Kind::String;
        // ro and customer are taken only when they are strings. Any other value is skipped like an
        // unknown key.
        if (key == "ro" && isText)
          ro = r.string().trimmed();
        else if (key == "customer" && isText)
          out.customer = r.string().trimmed();
        else if (key == "workOrder")
          workOrder = codec::readWhole(r);
        else
          r.skip();
      }
    }
  } catch (const std::exception&) {
  }
  // Broken before them: a whole field further on is still found by its name.
  auto wholeText = [&out](const char* name) {
    // Finds the first "name": "…" string pair anywhere in the raw text, even after the point where
    // the parse broke.
    const QRegularExpression field(QStringLiteral("\"%1\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")")
                                       .arg(QLatin1String(name)));
    const QRegularExpressionMatch m = field.match(QString::fromUtf8(out.text));
    if (!m.hasMatch()) return QString();
    // Wrapping the match in brackets lets the JSON parser decode its escapes. A parse that fails
    // is not an array, so it gives empty text.
    const QJsonDocument one =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(m.captured(1)).toUtf8());
    return one.isArray() ? one.array().at(0).toString().trimmed() : QString();
  };
  // The raw-text search is used only for what the key scan did not find.
  if (ro.isEmpty()) ro = wholeText("ro");
  if (out.customer.isEmpty()) out.customer = wholeText("customer");
  // The RO number is preferred over the work order: ro "1234" gives "RO 1234", otherwise workOrder
  // 88 gives "WO 88". With neither, the number stays empty.
  if (!ro.isEmpty())
    out.number = QStringLiteral("RO ") + ro;
  else if (workOrder)
    out.number = QStringLiteral("WO ") + QString::number(*workOrder);
  return out;
}
