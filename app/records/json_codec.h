#pragma once

// JSON text written and read directly, without an intermediate tree: the stored job history is
// thousands of jobs, and a tree costs more to build and free than the text costs to scan.
//
// A record's form is one list of its keys, in stored order, each with its decoding rule; the
// same list writes the record and reads it back (see `Form` below and job_forms.cpp). The text
// written is byte for byte what the ordered tree's compact dump gives.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/records/datetime.h"
#include "app/records/model.h"

namespace codec {

// Appends JSON to a byte buffer that grows by doubling.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void raw(char c) { out_.push_back(c); }
  void raw(std::string_view s) { out_.append(s); }
  // A field key: plain ASCII, never escaped. `first` leaves out the comma.
  void key(std::string_view k, bool first) {
    char buf[64];
    if (k.size() + 4 > sizeof buf) {
      if (!first) out_.push_back(',');
      out_.push_back('"');
      out_.append(k);
      out_.append("\":", 2);
      return;
    }
    char* d = buf;
    if (!first) *d++ = ',';
    *d++ = '"';
    std::memcpy(d, k.data(), k.size());
    d += k.size();
    *d++ = '"';
    *d++ = ':';
    out_.append(buf, size_t(d - buf));
  }
  void mapKey(const QString& k, bool first) {
    if (!first) out_.push_back(',');
    text(k);
    out_.push_back(':');
  }
  void text(const QString& s);
  void whole(qint64 v);
  void dbl(double v);  // always with a decimal point or exponent; non-finite as 0.0
  void flag(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void null() { raw(std::string_view("null")); }
  void optWhole(const std::optional<qint64>& v) { v ? whole(*v) : null(); }
  void date(const DateTime& t);
  void texts(const QStringList& list);

 private:
  std::string& out_;
};

// Reads JSON text strictly (what the ordered tree's parser accepts), one value at a time.
// Every syntax error raises FormatError.
class Reader {
 public:
  enum class Kind { Null, False, True, Number, String, Array, Object };

  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

  Kind peek();  // the kind of the next value (white space skipped)
  void expectEnd();

  QString string();  // the next value must be a string
  // The same, never shared with another record: a job's id tells its place in the list apart.
  QString ownString();
  // A key from firstKey / nextKey as text (keys of maps repeat from record to record, and are
  // shared like short values).
  QString keyText(std::string_view key) const;
  // The next string's UTF-8 bytes, valid until the next read.
  std::string_view stringView() { return stringBytes(); }
  bool boolean();
  void null();
  std::string_view number();  // the literal, validated
  void skip();                // any value, validated
  std::string_view rawValue();  // skips a value and returns its text

  // Objects: beginObject, then firstKey / nextKey until they return false. The key is valid
  // until the next read.
  void beginObject();
  bool firstKey(std::string_view& key);
  bool nextKey(std::string_view& key);
  // Arrays: beginArray, then firstItem / nextItem until they return false.
  void beginArray();
  bool firstItem();
  bool nextItem();

 private:
  // Stored texts are compact: one test when no white space follows.
  void ws() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ') skipSpace();
  }
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  [[noreturn]] void fail(const char* what);
  void expect(char c);
  std::string_view key();
  // Reads a string's contents; raw bytes when free of escapes, else decoded into scratch_.
  std::string_view stringBytes();
  void skipAt(int depth);
  void literal(std::string_view word);

  // Short string values are shared between records (see SharedTexts in the source).
  static constexpr size_t kShareUpTo = 16;

  const char* p_;
  const char* end_;
  std::string scratch_;
  bool ascii_ = true;  // the last string read had only ASCII bytes
};

// ---- Number rules on literals ----

// Rule 2 on a number literal: its value; the fall-back 0 when it does not fit a double.
double numberOf(std::string_view literal);
// Rule 3 on a number literal: a whole number truncated toward zero; none outside the 64-bit
// range (below the minimum too) or when it does not fit a double.
std::optional<qint64> wholeOf(std::string_view literal);

// ---- Value rules on the reader (the numbers name the decoding rules of the records) ----

QString readText(Reader& r);                         // 1: a string or FormatError
double readNumber(Reader& r);                        // 2
// Rule 2 for a job's money, quantities and hours: a number (or numeric text) that is not finite
// or beyond kMaxAmount raises a FormatError instead of reading as 0.
double readAmount(Reader& r);
std::optional<qint64> readWhole(Reader& r);          // 3
bool readFlag(Reader& r);                            // 4
bool readTrueFlag(Reader& r);                        // 5
std::optional<bool> readOptFlag(Reader& r);          // 6
std::optional<DateTime> readDate(Reader& r);         // 7 (none: the text is not a date)
QString readId(Reader& r);                           // 8 (present, not null)
QStringList readTexts(Reader& r);                    // 9, texts
QString readTextForm(Reader& r);                     // 10 (present, not null)
QString readItemText(Reader& r);                     // a list item's text form: null -> "null"

// ---- Forms ----

// One key of a record's form. `read` runs when the key holds a value other than null;
// `absent` runs when it is missing or null. `skip` leaves the key out of the written text.
template <class R>
struct Field {
  std::string_view key;
  void (*write)(Writer&, const R&);
  void (*read)(Reader&, R&);
  void (*absent)(R&);
  bool (*skip)(const R&) = nullptr;
  bool (*same)(const R&, const R&) = nullptr;  // null: compared as the records' == does
};

// Equality that first asks whether both sides share their data (a copy not yet edited), so
// comparing a record with its earlier copy costs little.
inline bool sameValue(const QString& a, const QString& b) {
  return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}
template <class T>
bool sameValue(const T& a, const T& b) {
  return a == b;
}

// True when every key of the form holds the same value in both records.
template <class R>
bool sameRecord(const R& a, const R& b);



// Each record specialises Form with `fields()` (its key list) and `blank()` (the record a
// decode starts from; it draws no id and reads no clock).
template <class R>
struct Form;

template <class R>
void writeRecord(Writer& w, const R& rec) {
  const auto& fields = Form<R>::fields();
  w.raw('{');
  bool first = true;
  for (const Field<R>& f : fields) {
    if (f.skip && f.skip(rec)) continue;
    w.key(f.key, first);
    first = false;
    f.write(w, rec);
  }
  w.raw('}');
}

template <class R>
bool sameRecord(const R& a, const R& b) {
  for (const Field<R>& f : Form<R>::fields())
    if (f.same ? !f.same(a, b) : !(a == b)) return false;
  return true;
}

// Keys are a few bytes long: compared in line.
inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

template <class R>
R readRecord(Reader& r) {
  if (r.peek() != Reader::Kind::Object) throw FormatError("a record is not an object");
  const auto& fields = Form<R>::fields();
  constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  static_assert(n <= 64);
  // Every decode starts from a copy of one blank record: its texts and lists are shared, not
  // made again. A job read anew is a record object of its own.
  static const R blank = Form<R>::blank();
  R rec = blank;
  if constexpr (requires { rec.instance = RecordInstance(); }) rec.instance = RecordInstance();
  std::uint64_t seen = 0;
  size_t next = 0;  // stored texts list the keys in form order: try the next one first
  std::string_view key;
  r.beginObject();
  for (bool more = r.firstKey(key); more; more = r.nextKey(key)) {
    size_t i = next < n && sameKey(fields[next].key, key) ? next : n;
    if (i == n)
      for (size_t k = 0; k < n; ++k)
        if (sameKey(fields[k].key, key)) {
          i = k;
          break;
        }
    if (i == n) {
      r.skip();  // a key no decoder reads is dropped on the next write
      continue;
    }
    next = i + 1;
    if (r.peek() == Reader::Kind::Null) {
      r.null();
      seen &= ~(std::uint64_t(1) << i);
      continue;
    }
    try {
      fields[i].read(r, rec);
    } catch (FormatError& e) {
      if (e.field.empty()) e.field = fields[i].key;
      throw;
    }
    seen |= std::uint64_t(1) << i;
  }
  for (size_t i = 0; i < n; ++i)
    if (!(seen & (std::uint64_t(1) << i))) fields[i].absent(rec);
  return rec;
}

// Rule 9 for records: every item must be an object and decode.
template <class R>
QList<R> readRecords(Reader& r) {
  if (r.peek() != Reader::Kind::Array) throw FormatError("not a list");
  // Items are gathered on a stack kept by the thread, so the list is made at its final size
  // once instead of growing item by item.
  thread_local std::vector<R> stack;
  const size_t base = stack.size();
  struct Unwind {
    std::vector<R>& stack;
    size_t base;
    ~Unwind() {
      stack.erase(stack.begin() + std::ptrdiff_t(base), stack.end());
      if (base == 0 && stack.capacity() > 4096) std::vector<R>().swap(stack);
    }
  } unwind{stack, base};
  r.beginArray();
  for (bool more = r.firstItem(); more; more = r.nextItem()) stack.push_back(readRecord<R>(r));
  QList<R> out;
  out.reserve(qsizetype(stack.size() - base));
  for (size_t i = base; i < stack.size(); ++i) out.append(std::move(stack[i]));
  return out;
}

template <class R>
void writeRecords(Writer& w, const QList<R>& list) {
  w.raw('[');
  bool first = true;
  for (const R& item : list) {
    if (!first) w.raw(',');
    first = false;
    writeRecord(w, item);
  }
  w.raw(']');
}

// A whole text holding one record.
template <class R>
R decodeText(std::string_view text) {
  Reader r(text.data(), text.data() + text.size());
  R rec = readRecord<R>(r);
  r.expectEnd();
  return rec;
}

template <class R>
std::string encodeText(const R& rec) {
  std::string out;
  Writer w(out);
  writeRecord(w, rec);
  return out;
}

// ---- Field makers ----

template <class T>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Rec = R;
  using Type = T;
};
template <auto M>
using RecOf = typename MemberOf<decltype(M)>::Rec;

// A text constant usable as a template argument.
template <size_t N>
struct Lit {
  char s[N];
  constexpr Lit(const char (&a)[N]) {
    for (size_t i = 0; i < N; ++i) s[i] = a[i];
  }
  QString str() const { return QString::fromLatin1(s, qsizetype(N - 1)); }
};

// Rule 1 with default D.
template <auto M, Lit D = "">
constexpr Field<RecOf<M>> text(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.text(r.*M); },
          [](Reader& rd, R& r) { r.*M = readText(rd); }, [](R& r) { r.*M = D.str(); }, nullptr, same};
}

// Rule 8.
template <auto M>
constexpr Field<RecOf<M>> id(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.text(r.*M); },
          [](Reader& rd, R& r) { r.*M = readId(rd); }, [](R& r) { r.*M = newId(); }, nullptr, same};
}

// Rule 2.
template <auto M>
constexpr Field<RecOf<M>> number(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.dbl(r.*M); },
          [](Reader& rd, R& r) { r.*M = readNumber(rd); }, [](R& r) { r.*M = 0; }, nullptr, same};
}

// Rule 2 within kMaxAmount (money, quantities, hours).
template <auto M>
constexpr Field<RecOf<M>> amount(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.dbl(r.*M); },
          [](Reader& rd, R& r) { r.*M = readAmount(rd); }, [](R& r) { r.*M = 0; }, nullptr, same};
}

// Rule 3 with a default.
template <auto M, qint64 D>
constexpr Field<RecOf<M>> whole(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.whole(r.*M); },
          [](Reader& rd, R& r) { r.*M = readWhole(rd).value_or(D); }, [](R& r) { r.*M = D; }, nullptr, same};
}

// Rule 3, none allowed (written as null).
template <auto M>
constexpr Field<RecOf<M>> optWhole(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.optWhole(r.*M); },
          [](Reader& rd, R& r) { r.*M = readWhole(rd); }, [](R& r) { r.*M = std::nullopt; }, nullptr, same};
}

// Rule 4.
template <auto M>
constexpr Field<RecOf<M>> flag(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.flag(r.*M); },
          [](Reader& rd, R& r) { r.*M = readFlag(rd); }, [](R& r) { r.*M = false; }, nullptr, same};
}

// Rule 5.
template <auto M>
constexpr Field<RecOf<M>> trueFlag(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.flag(r.*M); },
          [](Reader& rd, R& r) { r.*M = readTrueFlag(rd); }, [](R& r) { r.*M = true; }, nullptr, same};
}

// Rule 6 (written as null when none).
template <auto M>
constexpr Field<RecOf<M>> optFlag(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { (r.*M) ? w.flag(*(r.*M)) : w.null(); },
          [](Reader& rd, R& r) { r.*M = readOptFlag(rd); }, [](R& r) { r.*M = std::nullopt; }, nullptr, same};
}

// Rule 7, fallback now.
template <auto M>
constexpr Field<RecOf<M>> dateOrNow(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.date(r.*M); },
          [](Reader& rd, R& r) {
            const std::optional<DateTime> d = readDate(rd);
            r.*M = d ? *d : DateTime::now();
          },
          [](R& r) { r.*M = DateTime::now(); }, nullptr, same};
}

// Rule 7, fallback none (written as null when none).
template <auto M>
constexpr Field<RecOf<M>> optDate(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { (r.*M) ? w.date(*(r.*M)) : w.null(); },
          [](Reader& rd, R& r) { r.*M = readDate(rd); }, [](R& r) { r.*M = std::nullopt; }, nullptr, same};
}

// Rule 9, texts.
template <auto M>
constexpr Field<RecOf<M>> texts(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.texts(r.*M); },
          [](Reader& rd, R& r) { r.*M = readTexts(rd); }, [](R& r) { (r.*M).clear(); }, nullptr, same};
}

// Rule 10.
template <auto M>
constexpr Field<RecOf<M>> textForm(std::string_view key) {
  using R = RecOf<M>;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { w.text(r.*M); },
          [](Reader& rd, R& r) { r.*M = readTextForm(rd); }, [](R& r) { (r.*M).clear(); }, nullptr, same};
}

// Rule 9, records.
template <auto M>
constexpr Field<RecOf<M>> records(std::string_view key) {
  using R = RecOf<M>;
  using Item = typename MemberOf<decltype(M)>::Type::value_type;
  constexpr auto same = [](const R& a, const R& b) { return sameValue(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { writeRecords(w, r.*M); },
          [](Reader& rd, R& r) { r.*M = readRecords<Item>(rd); }, [](R& r) { (r.*M).clear(); }, nullptr, same};
}

// A record inside a record: null counts as an empty object.
template <auto M>
constexpr Field<RecOf<M>> record(std::string_view key) {
  using R = RecOf<M>;
  using Inner = typename MemberOf<decltype(M)>::Type;
  constexpr auto same = [](const R& a, const R& b) { return sameRecord(a.*M, b.*M); };
  return {key, [](Writer& w, const R& r) { writeRecord(w, r.*M); },
          [](Reader& rd, R& r) { r.*M = readRecord<Inner>(rd); },
          [](R& r) { r.*M = Form<Inner>::absent(); }, nullptr, same};
}

// Leaves the key out of the written text when `omit` holds.
template <class R>
constexpr Field<R> unless(Field<R> f, std::type_identity_t<bool (*)(const R&)> omit) {
  f.skip = omit;
  return f;
}

}  // namespace codec
