/*
 * Reads and writes the record JSON text by hand. Writer appends quoted strings, numbers and dates
 * straight into its byte buffer. Reader is a pull parser over a byte range that callers drive
 * token by token: peek, then beginObject/firstKey/nextKey or beginArray/firstItem/nextItem around
 * the value readers, then expectEnd. String scanning and narrowing skip plain runs in SSE2 blocks,
 * and in AVX2 blocks when the processor supports it. Short ASCII string values become QStrings
 * through a per-thread table, so repeated texts share one instance. The read* rules sit on Reader
 * and decide per field which kinds throw FormatError and which are skipped and read as a default.
 */
#include "app/records/json_codec.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/detail/conversions/to_chars.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/records/limits.h"

namespace codec {

namespace {

constexpr int kMaxDepth = 200;  // deeper than any record; damaged text cannot exhaust the stack

constexpr char kHex[] = "0123456789abcdef";

inline void putEscaped(std::string& out, char16_t c) {
  switch (c) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\b': out.append("\\b", 2); break;
    case '\f': out.append("\\f", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\r': out.append("\\r", 2); break;
    case '\t': out.append("\\t", 2); break;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
      out.append(u, 6);
    }
  }
}

// Takes a code point up to 0x10FFFF, with surrogate pairs already combined by the caller; U+00E9,
// for example, becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Reads exactly n decimal digits with no sign; any other byte yields -1, which callers take as
// "not this form".
inline int digitsAt(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Fixed width, zero padded, filled from the right: a value of 7 with n of 2 writes "07", and a
// value with more than n digits keeps only its low n digits.
inline void putDigits(char* p, int v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = char('0' + v % 10);
    v /= 10;
  }
}

// The written form "YYYY-MM-DDTHH:MM:SS.mmm", optional "uuu", optional "Z"; other texts go
// through the full parser.
std::optional<DateTime> fastDate(std::string_view s, bool& handled) {
  // handled stays false while the shape does not match, which sends the caller to the full parser.
  handled = false;
  const size_t n = s.size();
  // Twenty fixed characters come before the fraction, then 3 or 6 fraction digits, then an
  // optional Z: lengths 23, 24, 26 or 27.
  if (n != 23 && n != 24 && n != 26 && n != 27) return std::nullopt;
  const char* p = s.data();
  if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' || p[19] != '.')
    return std::nullopt;
  const bool utc = p[n - 1] == 'Z';
  // A 27-character text ending in Z has 27 - 20 - 1 = 6 fraction digits.
  const size_t fracLen = n - 20 - (utc ? 1 : 0);
  if (fracLen != 3 && fracLen != 6) return std::nullopt;
  DateTime t;
  t.year = digitsAt(p, 4);
  t.month = digitsAt(p + 5, 2);
  t.day = digitsAt(p + 8, 2);
  t.hour = digitsAt(p + 11, 2);
  t.minute = digitsAt(p + 14, 2);
  t.second = digitsAt(p + 17, 2);
  const int frac = digitsAt(p + 20, int(fracLen));
  if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 ||
      frac < 0)
    return std::nullopt;
  // Three digits are milliseconds and are scaled to microseconds, so ".250" becomes 250000.
  t.micro = fracLen == 3 ? frac * 1000 : frac;
  t.utc = utc;
  // Past this point the shape has matched, so an impossible date or time returns none without
  // falling back to the full parser.
  handled = true;
  // QDate::isValid checks the day against the month's length and leap years.
  if (t.month < 1 || t.month > 12 || !QDate::isValid(t.year, t.month, t.day) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

// Tells only whether a decimal point or an exponent is present; the text is taken to be a number
// literal already.
bool isIntegralLiteral(std::string_view lit) {
  for (const char c : lit)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

// The tree's text form of a value that is not a string (numbers in its canonical spelling).
QString dumpedForm(std::string_view raw) {
  // Parsed without exceptions: text nlohmann cannot read comes back discarded and is returned as
  // its raw bytes.
  const Json v = Json::parse(raw.begin(), raw.end(), nullptr, false);
  if (v.is_discarded()) return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
  // Compact dump; invalid UTF-8 inside strings is replaced instead of throwing.
  return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}


#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Marks builds in which plainRunLong and widenLong exist; callers still test kHasAvx2 at run time.
#define VELMORA_CODEC_AVX2 1

// Long texts (signatures and photos kept as base64) go thirty-two bytes at a time where the
// processor can.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

__attribute__((target("avx2"))) const char* plainRunLong(const char* p, const char* end,
                                                          unsigned& high) {
  // Same stop test as plainRun on 32 bytes; a byte is a control character when its unsigned
  // minimum with 0x1F equals the byte itself.
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i slash = _mm256_set1_epi8('\\');
  const __m256i ctl = _mm256_set1_epi8(0x1F);
  // Collects every block passed without a stop, so bytes of 0x80 and above are tested once at the
  // end instead of once per block.
  __m256i seen = _mm256_setzero_si256();
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i stop =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, slash)),
                        _mm256_cmpeq_epi8(_mm256_min_epu8(v, ctl), v));
    const unsigned m = unsigned(_mm256_movemask_epi8(stop));
    if (m != 0) {
      const unsigned i = unsigned(__builtin_ctz(m));
      const unsigned h = unsigned(_mm256_movemask_epi8(v));
      // Only bytes before the stop count: the sign bits below i in this block, plus anything in
      // earlier blocks.
      if ((h & ((1u << i) - 1)) || _mm256_movemask_epi8(seen)) high |= 0x80;
      return p + i;
    }
    seen = _mm256_or_si256(seen, v);
    p += 32;
  }
  // Fewer than 32 bytes remain; plainRun's 16-byte blocks and its byte loop finish them.
  if (_mm256_movemask_epi8(seen)) high |= 0x80;
  return p;
}

// ASCII bytes to UTF-16 units.
__attribute__((target("avx2"))) void widenLong(const char* s, size_t n, char16_t* d) {
  size_t i = 0;
  // Each step zero-extends 16 bytes into 16 units, 32 bytes of output; the tail is widened one
  // unit at a time.
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
  for (; i < n; ++i) d[i] = char16_t(static_cast<unsigned char>(s[i]));
}
#endif

// The first byte from `p` that ends a plain run of string text: '"', '\\' or a control
// character (`end` when none). `high` gets bit 7 set when a byte of 0x80 or above was passed.
// Signatures and photos are kept as long base64 texts, so this runs sixteen bytes at a time.
inline const char* plainRun(const char* p, const char* end, unsigned& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, ctl), v));
    const unsigned m = unsigned(_mm_movemask_epi8(stop));
    // The sign bits mark bytes of 0x80 and above.
    const unsigned h = unsigned(_mm_movemask_epi8(v));
    if (m != 0) {
      const unsigned i = unsigned(__builtin_ctz(m));
      if (h & ((1u << i) - 1)) high |= 0x80;
      return p + i;
    }
    if (h) high |= 0x80;
    p += 16;
#if defined(VELMORA_CODEC_AVX2)
    // The 32-byte loop is entered only when at least 64 bytes remain. It returns either at a stop
    // or with fewer than 32 bytes left.
    if (kHasAvx2 && end - p >= 64) {
      p = plainRunLong(p, end, high);
      if (end - p >= 16) continue;  // stopped inside: the block test finds where
    }
#endif
  }
#endif
  // Handles the tail, and the whole text in builds without SSE2, one byte at a time with the same
  // stop rule.
  for (; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    high |= c & 0x80;
  }
  return end;
}

// memcpy reads unaligned bytes without breaking aliasing rules; the value is in host byte order,
// which is enough for hashing.
inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Short texts repeat from job to job (stages, kinds, grades, names, checklist items): each is
// made once and shared. A small direct-mapped table per thread; a miss replaces the slot.
class SharedTexts {
 public:
  static constexpr size_t kLongest = 32;

  // Precondition: n is at most kLongest, because the bytes are copied into a fixed slot. On a hit,
  // the returned QString shares its data with the slot's copy.
  QString get(const char* s, size_t n) {
    Slot& slot = slots_[slotOf(s, n)];
    if (slot.size == n && std::memcmp(slot.bytes, s, n) == 0) {
      // hits saturates at 3. A different text then needs three misses to evict it: hits fall
      // 3→2→1→0 while those texts are returned unshared, and the fourth miss replaces the slot.
      if (slot.hits < 3) ++slot.hits;
      return slot.text;
    }
    // A text met often keeps its slot against texts met once (names, numbers, ids).
    if (slot.hits > 0) {
      --slot.hits;
      return QString::fromLatin1(s, qsizetype(n));
    }
    // A replaced slot starts with hits 0, so it is displaced at the next miss unless it is hit
    // first.
    slot.text = QString::fromLatin1(s, qsizetype(n));
    std::memcpy(slot.bytes, s, n);
    slot.size = n;
    return slot.text;
  }

 private:
  static constexpr unsigned kBits = 11;
  struct Slot {
    char bytes[kLongest];
    // A size of kLongest + 1 matches no allowed request, so an unused slot never reports a hit.
    size_t size = kLongest + 1;
    int hits = 0;
    QString text;
  };

  // Hashes the first, middle and last bytes, loaded 8, 4 or 1 at a time depending on length,
  // together with the length. The top kBits bits pick one of 2048 slots, and the empty text always
  // uses slot 0.
  static size_t slotOf(const char* s, size_t n) {
    std::uint64_t a, b;
    if (n >= 8) {
      // For n from 8 to 15 the three loads overlap, which is harmless for a hash.
      a = load64(s) ^ load64(s + (n - 8) / 2);
      b = load64(s + n - 8);
    } else if (n >= 4) {
      a = load32(s);
      b = load32(s + n - 4);
    } else if (n > 0) {
      a = std::uint64_t(std::uint8_t(s[0])) | std::uint64_t(std::uint8_t(s[n / 2])) << 8 |
          std::uint64_t(std::uint8_t(s[n - 1])) << 16;
      b = 0;
    } else {
      return 0;
    }
    const std::uint64_t h = (a * 0x9E3779B97F4A7C15ull ^ b) * 0xC2B2AE3D27D4EB4Full + n;
    return size_t(h >> (64 - kBits));
  }

  std::array<Slot, size_t(1) << kBits> slots_;
};

SharedTexts& sharedTexts() {
  // The 2048-slot table is allocated on the heap the first time a thread asks for it, and it lives
  // as long as the thread.
  thread_local std::unique_ptr<SharedTexts> texts;
  if (!texts) texts = std::make_unique<SharedTexts>();
  return *texts;
}

// A string value's text from its UTF-8 bytes; `ascii` when none is 0x80 or above.
inline QString textFromBytes(const char* s, size_t n, bool ascii, size_t shareUpTo) {
  // Non-ASCII bytes are decoded as UTF-8. ASCII bytes map one for one onto UTF-16 units, which is
  // what both fromLatin1 and widenLong do.
  if (!ascii) return QString::fromUtf8(s, qsizetype(n));
  // Callers pass a shareUpTo of at most SharedTexts::kLongest. A shareUpTo of 0 sends only the
  // empty text to the table.
  if (n <= shareUpTo) return sharedTexts().get(s, n);
#if defined(VELMORA_CODEC_AVX2)
  if (kHasAvx2 && n >= 64) {
    // The text is left uninitialised because widenLong writes all n units.
    QString t(qsizetype(n), Qt::Uninitialized);
    widenLong(s, n, reinterpret_cast<char16_t*>(t.data()));
    return t;
  }
#endif
  return QString::fromLatin1(s, qsizetype(n));
}

}  // namespace

// ---- Writer ----

namespace {

// Whether a UTF-16 unit goes into the text as the one byte it is.
inline bool plainUnit(char16_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Copies the leading plain units of `u` (at most `n`) to `dst` as bytes and returns how many
// there were. `dst` has room for `n` bytes; bytes past the returned count are left undefined.
inline qsizetype narrowPlain(const char16_t* u, qsizetype n, char* dst) {
  qsizetype k = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  for (; k + 16 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k + 8));
    // Units of 0x80 and above become bytes of 0x80 and above, or 0 (signed saturation), so every
    // unit that is not plain shows as a stop.
    const __m128i p = _mm_packus_epi16(a, b);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(p, quote), _mm_cmpeq_epi8(p, slash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(p, ctl), p));
    // The packed bytes are stored before the test; bytes after the first stop are the caller's to
    // overwrite or cut off.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), p);
    // The packed bytes' sign bits catch every unit of 0x80 and above that did not pack to 0, which
    // the stop test alone would let through.
    const unsigned m = unsigned(_mm_movemask_epi8(stop)) | unsigned(_mm_movemask_epi8(p));
    if (m != 0) return k + qsizetype(__builtin_ctz(m));
  }
#endif
  for (; k < n && plainUnit(u[k]); ++k) dst[k] = char(u[k]);
  return k;
}

}  // namespace

void Writer::text(const QString& s) {
  const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
  const qsizetype n = s.size();
  // Most texts are plain ASCII through and through: made room for once and copied whole.
  const size_t at = out_.size();
  // Reserves both quotes plus one byte per unit, which is exact for a plain text: "abc" takes 5
  // bytes.
  out_.resize(at + size_t(n) + 2);
  char* d = out_.data() + at;
  d[0] = '"';
  const qsizetype plain = narrowPlain(u, n, d + 1);
  if (plain == n) {
    d[n + 1] = '"';
    return;
  }
  // The text is not plain throughout, so the buffer is cut back to the opening quote and the plain
  // prefix, and the rest is appended piece by piece.
  out_.resize(at + 1 + size_t(plain));
  qsizetype i = plain;
  while (i < n) {
    // Runs of plain ASCII are copied in windows that grow while the run goes on.
    for (qsizetype window = 32; i < n && plainUnit(u[i]); window *= 4) {
      const qsizetype w = std::min(window, n - i);
      const size_t at = out_.size();
      out_.resize(at + size_t(w));
      const qsizetype k = narrowPlain(u + i, w, out_.data() + at);
      out_.resize(at + size_t(k));
      i += k;
      // A k below w means a unit that is not plain stopped the copy inside this window.
      if (k < w) break;
    }
    if (i == n) break;
    const char16_t c = u[i];
    // Units below 0x80 that stop a run are the quote, the backslash and control characters, and
    // putEscaped handles all three.
    if (c < 0x80) {
      putEscaped(out_, c);
      ++i;
      continue;
    }
    char32_t cp = c;
    // A high surrogate followed by a low one makes a single code point: D83D DE00 gives 0x1F600,
    // written as four UTF-8 bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out_.push_back('?');  // an unpaired surrogate, as QString::toUtf8 writes it
      ++i;
      continue;
    }
    // Every other unit from 0x80 up becomes two or three UTF-8 bytes.
    ++i;
    appendUtf8(out_, cp);
  }
  out_.push_back('"');
}

void Writer::whole(qint64 v) {
  // 24 bytes hold the 20 characters of the most negative 64-bit value.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, size_t(end - buf));
}

void Writer::dbl(double v) {
  // NaN and infinities are written as 0, because JSON has no spelling for them.
  if (!std::isfinite(v)) v = 0.0;
  char buf[64];
  // Whole amounts below 10^15 are the digits and ".0", as the shortest form writes them.
  if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, qint64(v));
    // A 64-bit integer uses at most 20 of the 64 bytes, so the two extra characters always fit.
    end[0] = '.';
    end[1] = '0';
    out_.append(buf, size_t(end + 2 - buf));
    return;
  }
  // nlohmann's to_chars gives the shortest text that reads back as the same double.
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, size_t(end - buf));
}

void Writer::date(const DateTime& t) {
  // Years that do not fit four digits are written through toIso as an ordinary text.
  if (t.year < 0 || t.year > 9999) return text(t.toIso());
  char buf[32];
  buf[0] = '"';
  putDigits(buf + 1, t.year, 4);
  buf[5] = '-';
  putDigits(buf + 6, t.month, 2);
  buf[8] = '-';
  putDigits(buf + 9, t.day, 2);
  buf[11] = 'T';
  putDigits(buf + 12, t.hour, 2);
  buf[14] = ':';
  putDigits(buf + 15, t.minute, 2);
  buf[17] = ':';
  putDigits(buf + 18, t.second, 2);
  buf[20] = '.';
  // Milliseconds always get three digits, and the remaining microseconds are added only when
  // nonzero: micro 123456 gives ".123456" and 120000 gives ".120".
  putDigits(buf + 21, t.micro / 1000, 3);
  int n = 24;
  if (t.micro % 1000 != 0) {
    putDigits(buf + n, t.micro % 1000, 3);
    n += 3;
  }
  // This writes only the four forms that fastDate reads back.
  if (t.utc) buf[n++] = 'Z';
  buf[n++] = '"';
  out_.append(buf, size_t(n));
}

void Writer::texts(const QStringList& list) {
  raw('[');
  bool first = true;
  for (const QString& s : list) {
    if (!first) raw(',');
    first = false;
    text(s);
  }
  raw(']');
}

// ---- Reader ----

void Reader::fail(const char* what) { throw FormatError(std::string("bad JSON: ") + what); }

// Skips whitespace, then requires exactly c and consumes it.
void Reader::expect(char c) {
  ws();
  if (p_ == end_ || *p_ != c) fail("unexpected character");
  ++p_;
}

// Decides the kind from the first byte alone and consumes only whitespace; the reader for that
// kind checks the rest.
Reader::Kind Reader::peek() {
  ws();
  if (p_ == end_) fail("unexpected end");
  switch (*p_) {
    case 'n': return Kind::Null;
    case 'f': return Kind::False;
    case 't': return Kind::True;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return Kind::Number;
      fail("unexpected character");
  }
}

// Called after the top-level value; only whitespace may follow it.
void Reader::expectEnd() {
  ws();
  if (p_ != end_) fail("text after the value");
}

// Skips no whitespace, because callers reach the word through peek or ws first.
void Reader::literal(std::string_view word) {
  if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
    fail("bad literal");
  p_ += word.size();
}

bool Reader::boolean() {
  const Kind k = peek();
  if (k == Kind::True) return literal("true"), true;
  if (k == Kind::False) return literal("false"), false;
  fail("not a flag");
}

void Reader::null() {
  ws();
  literal("null");
}

// Follows the JSON grammar and returns a view of the literal in the input, without converting it.
// A leading 0 ends the integer part, so in "01" only "0" is taken and the 1 is left for the next
// token.
std::string_view Reader::number() {
  ws();
  const char* start = p_;
  auto digits = [&] {
    const char* d = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != d;
  };
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ != end_ && *p_ == '0')
    ++p_;
  else if (!digits())
    fail("bad number");
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!digits()) fail("bad number");
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) fail("bad number");
  }
  return {start, size_t(p_ - start)};
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Reader::stringBytes() {
  ws();
  if (p_ == end_ || *p_ != '"') fail("not a string");
  // Fast path for a string with no escapes: the returned view points into the input itself.
  const char* start = ++p_;
  unsigned high = 0;
  p_ = plainRun(p_, end_, high);
  if (p_ == end_) fail("unterminated string");
  if (*p_ == '"') {
    // ascii_ tells string(), ownString() and their callers whether any byte was 0x80 or above.
    ascii_ = high == 0;
    return {start, size_t(p_++ - start)};
  }
  // A run stops only at a quote, a backslash or a control character, and a raw control character
  // is an error.
  if (*p_ != '\\') fail("control character in a string");
  // Escapes: decode into the scratch buffer as UTF-8, plain runs copied whole.
  scratch_.assign(start, size_t(p_ - start));
  auto hex4 = [&]() -> unsigned {
    if (end_ - p_ < 4) fail("bad escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) fail("bad escape");
      v = v * 16 + unsigned(h);
    }
    p_ += 4;
    return v;
  };
  while (true) {
    const char* run = p_;
    p_ = plainRun(p_, end_, high);
    scratch_.append(run, size_t(p_ - run));
    if (p_ == end_) fail("unterminated string");
    const char c = *p_++;
    if (c == '"') break;
    if (c != '\\') fail("control character in a string");
    if (p_ == end_) fail("bad escape");
    const char e = *p_++;
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        char32_t cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("unpaired surrogate");
          p_ += 2;
          const char32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("unpaired surrogate");
        }
        // Escaped code points of 0x80 and above also mark the text as not ASCII.
        if (cp >= 0x80) high |= 0x80;
        appendUtf8(scratch_, cp);
        break;
      }
      default: fail("bad escape");
    }
  }
  ascii_ = high == 0;
  return scratch_;
}

QString Reader::string() {
  const std::string_view b = stringBytes();
  // ASCII texts up to kShareUpTo bytes come from the shared table.
  return textFromBytes(b.data(), b.size(), ascii_, kShareUpTo);
}

QString Reader::ownString() {
  const std::string_view b = stringBytes();
  // A shareUpTo of 0 keeps ids out of the shared table, except for the empty text.
  return textFromBytes(b.data(), b.size(), ascii_, 0);
}

QString Reader::keyText(std::string_view key) const {
  bool ascii = true;
  for (const char c : key) ascii &= static_cast<unsigned char>(c) < 0x80;
  // ASCII keys up to the table's longest entry are shared.
  return textFromBytes(key.data(), key.size(), ascii, SharedTexts::kLongest);
}

std::string_view Reader::key() {
  // The view may point into scratch_, so the caller must use it before reading another string.
  const std::string_view k = stringBytes();
  expect(':');
  return k;
}

void Reader::beginObject() { expect('{'); }

bool Reader::firstKey(std::string_view& k) {
  ws();
  // An empty object consumes its '}' here and returns false. Otherwise the caller reads the
  // member's value and then calls nextKey.
  if (p_ != end_ && *p_ == '}') return ++p_, false;
  k = key();
  return true;
}

bool Reader::nextKey(std::string_view& k) {
  ws();
  if (p_ != end_ && *p_ == '}') return ++p_, false;
  // A comma is required between members, and a trailing comma fails in key() because no string
  // follows.
  expect(',');
  k = key();
  return true;
}

void Reader::beginArray() { expect('['); }

bool Reader::firstItem() {
  ws();
  // Leaves the item unread: the caller reads it, then calls nextItem.
  if (p_ != end_ && *p_ == ']') return ++p_, false;
  return true;
}

bool Reader::nextItem() {
  ws();
  if (p_ != end_ && *p_ == ']') return ++p_, false;
  expect(',');
  return true;
}

void Reader::skipAt(int depth) {
  // Depth counts the lists and objects that enclose the value, so deeply nested damaged text
  // throws instead of recursing on and on.
  if (depth > kMaxDepth) fail("nested too deeply");
  std::string_view k;
  switch (peek()) {
    case Kind::Null: return literal("null");
    case Kind::False: return literal("false");
    case Kind::True: return literal("true");
    case Kind::Number: number(); return;
    case Kind::String: stringBytes(); return;
    case Kind::Array:
      beginArray();
      for (bool more = firstItem(); more; more = nextItem()) skipAt(depth + 1);
      return;
    case Kind::Object:
      beginObject();
      for (bool more = firstKey(k); more; more = nextKey(k)) skipAt(depth + 1);
      return;
  }
}

void Reader::skip() { skipAt(0); }

std::string_view Reader::rawValue() {
  ws();
  // The span covers the value's own text without the whitespace before it.
  const char* start = p_;
  skip();
  return {start, size_t(p_ - start)};
}

// ---- Number rules ----

double numberOf(std::string_view lit) {
  // Integers go through qint64 first, so they are exact up to 2^63 - 1 before the conversion to
  // double: "12" gives 12.0.
  if (isIntegralLiteral(lit)) {
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
    // An integer outside the 64-bit range fails here and is read as a double instead:
    // "99999999999999999999" gives 1e20.
    if (ec == std::errc() && end == lit.data() + lit.size()) return double(v);
  }
  // "1e400" overflows a double and reads as 0; readAmount tells that 0 apart through fullValue.
  double d = 0;
  const auto [end, ec] =
      std::from_chars(lit.data(), lit.data() + lit.size(), d, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(d)) return 0;  // beyond a double: the fall-back
  return d;
}

std::optional<qint64> wholeOf(std::string_view lit) {
  const char* b = lit.data();
  const char* e = b + lit.size();
  if (isIntegralLiteral(lit)) {
    // Exact: outside the 64-bit range (either side) reads as none.
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(b, e, v);
    if (ec == std::errc() && end == e) return v;
    return std::nullopt;
  }
  // Fractions and exponents are truncated toward zero: "2.9" gives 2, "-2.9" gives -2 and "1e3"
  // gives 1000.
  double d = 0;
  const auto [end, ec] = std::from_chars(b, e, d, std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(d)) return std::nullopt;
  d = std::trunc(d);
  // The range test also rejects NaN; 2^63 itself does not fit.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
  return qint64(d);
}

// ---- Value rules ----

QString readText(Reader& r) {
  if (r.peek() != Reader::Kind::String) throw FormatError("not a text");
  return r.string();
}

double readNumber(Reader& r) {
  // Number literals use numberOf. Strings go to numOf as a JSON string, and every other kind as
  // its raw text parsed by nlohmann.
  switch (r.peek()) {
    case Reader::Kind::Number: return numberOf(r.number());
    case Reader::Kind::String: {
      // Same as numOf on a text.
      return numOf(Json(r.string().toStdString()));
    }
    default: {
      const std::string_view raw = r.rawValue();
      // Parsed without exceptions, so unreadable raw text reaches numOf as a discarded value.
      return numOf(Json::parse(raw.begin(), raw.end(), nullptr, false));
    }
  }
}

namespace {

// The value of a number's text as strtod reads it: infinite when too large for a double, NaN
// for "nan"; none when it is not a number.
std::optional<double> fullValue(std::string_view raw) {
  std::string s(raw);
  // Leading and trailing whitespace is dropped, and an empty or all-whitespace text is none.
  const size_t from = s.find_first_not_of(" \t\n\r\f\v");
  if (from == std::string::npos) return std::nullopt;
  const size_t to = s.find_last_not_of(" \t\n\r\f\v");
  s = s.substr(from, to - from + 1);
  if (s.find_first_of("xX") != std::string::npos) return std::nullopt;  // decimal only
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Trailing characters mean the text is not a number: "12abc" is none.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// A value that read as 0 by rule 2 (its sign kept), unless its text is a number out of range.
double beyond(double v, std::optional<double> full) {
  // The negated test also catches a NaN full value. From "1e400" the full value is infinite and is
  // returned, so readAmount then throws; from "0" the full value 0 keeps v.
  return full && !(std::fabs(*full) <= kMaxAmount) ? *full : v;
}

}  // namespace

double readAmount(Reader& r) {
  double v = 0;
  // Only number and string fields get the range test below; other kinds return readNumber's result
  // directly.
  switch (r.peek()) {
    case Reader::Kind::Number: {
      const std::string_view lit = r.number();
      v = numberOf(lit);
      if (v == 0) v = beyond(v, fullValue(lit));  // 0 also stands for "beyond a double"
      break;
    }
    case Reader::Kind::String: {
      const QString text = r.string();
      v = numOf(Json(text.toStdString()));
      if (v == 0) v = beyond(v, fullValue(text.toStdString()));
      break;
    }
    default: return readNumber(r);
  }
  // A NaN fails the <= test as well and throws.
  if (!(std::fabs(v) <= kMaxAmount)) throw FormatError("amount out of range");
  return v;
}

std::optional<qint64> readWhole(Reader& r) {
  // Strings go through intOrNull, and any other kind is skipped and read as none.
  switch (r.peek()) {
    case Reader::Kind::Number: return wholeOf(r.number());
    case Reader::Kind::String: return intOrNull(Json(r.string().toStdString()));
    default: r.skip(); return std::nullopt;
  }
}

bool readFlag(Reader& r) {
  const Reader::Kind k = r.peek();
  // A value that is not a flag is consumed and read as false; readTrueFlag reads it as true
  // instead.
  if (k == Reader::Kind::True || k == Reader::Kind::False) return r.boolean();
  r.skip();
  return false;
}

bool readTrueFlag(Reader& r) {
  const Reader::Kind k = r.peek();
  if (k == Reader::Kind::True || k == Reader::Kind::False) return r.boolean();
  r.skip();
  return true;
}

std::optional<bool> readOptFlag(Reader& r) {
  const Reader::Kind k = r.peek();
  // Never returns none: a value that is not a flag throws.
  if (k != Reader::Kind::True && k != Reader::Kind::False) throw FormatError("not a flag");
  return r.boolean();
}

std::optional<DateTime> readDate(Reader& r) {
  if (r.peek() != Reader::Kind::String) throw FormatError("not a date text");
  // The common written form is read from the bytes; anything else by the full parser.
  const std::string_view bytes = r.stringView();
  bool handled = false;
  const std::optional<DateTime> d = fastDate(bytes, handled);
  // handled means the text had the fast form, and that result stands even when it is none.
  if (handled) return d;
  return DateTime::parse(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
}

QString readId(Reader& r) {
  if (r.peek() != Reader::Kind::String) throw FormatError("not an id text");
  return r.ownString();
}

QString readItemText(Reader& r) {
  // Every item becomes a text: strings as they are, null and flags as their words, and numbers,
  // lists and objects as nlohmann's compact dump.
  switch (r.peek()) {
    case Reader::Kind::String: return r.string();
    case Reader::Kind::Null: r.null(); return QStringLiteral("null");
    case Reader::Kind::True: r.boolean(); return QStringLiteral("true");
    case Reader::Kind::False: r.boolean(); return QStringLiteral("false");
    default: return dumpedForm(r.rawValue());
  }
}

QStringList readTexts(Reader& r) {
  if (r.peek() != Reader::Kind::Array) throw FormatError("not a list");
  QStringList out;
  r.beginArray();
  // Each item is read through readItemText, so a list of mixed kinds still yields texts.
  for (bool more = r.firstItem(); more; more = r.nextItem()) out << readItemText(r);
  return out;
}

// A single field read by the same rule as one list item.
QString readTextForm(Reader& r) { return readItemText(r); }

}  // namespace codec
