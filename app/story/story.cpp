#include "app/story/story.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "app/records/money.h"

namespace {

using story::_ci;
using story::_isSpace;

bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool hasMatch(const QRegularExpression& re, const QString& text) {
  return re.match(text).hasMatch();
}

// Every pattern of the story module, compiled once.
struct Patterns {
  QRegularExpression filler = _ci(
      "\\b(?:and|also|then|was|were|is|are|has|had|have|went|got|been|it|itself|internally|"
      "internal|out|up|completely|totally|again|too|tech|found|verified|confirmed|that|which)\\b");
  QRegularExpression unitWord =
      _ci("\\b(control unit|unit|module|controller|ecu|sensor|camera|radar|motor|valve|solenoid|"
          "relay|pump|actuator|board)\\b");
  // The causal verb alone. The connectives and commas the full causal pattern allows in front of
  // it are taken by walking backwards (see causalMatches): a repeated prefix group in the pattern
  // itself re-scans long runs of "and and and" or ", , ," from every position.
  QRegularExpression causalVerb = _ci(
      "\\b(causing|caused|causes|cause|took out|takes out|taking out|killed|kills|killing|fried|"
      "fries|frying|damaged|damages|damaging|blew|blows|blowing|led to|leading to|resulting in|"
      "resulted in|shorted out|shorted|shorts|shorting|burnt up|burned up|burnt out|burned out|"
      "took down|knocked out|wiped out)\\b");
  QRegularExpression tailRe = _ci("\\bto\\s+(?:fail|stop working|quit|die|short|blow|go bad)\\b");
  QRegularExpression asWellRe = _ci("\\b(?:as well|also|too)\\b");
  QRegularExpression unitLeadRe = _ci("^(?:control unit|unit|module|controller|ecu|board)\\b");
  QRegularExpression fuseRe = _ci("\\bfuse");
  QRegularExpression numberedRe = _ci("\\b\\d+[a-z]?$");
  QRegularExpression article = _ci("^(?:the|a|an)\\s+");
  QRegularExpression leadRe = _ci("^(?:tech )?(?:found|verified|confirmed)(?: that)?\\s+");
  QRegularExpression hourWordRe = _ci("^(?:hrs?|hours?)$");
  QRegularExpression numberUnitRe = _ci("^(\\d+(?:\\.\\d+)?)\\s*(?:hrs?|hours?)?$");
  QRegularExpression punct = QRegularExpression("[,;:]+");
  QRegularExpression plainNumberRe = QRegularExpression("^\\d+(?:\\.\\d+)?$");
  // Where a new statement starts inside a sentence: what follows it is not part of the subject
  // or the victim of a failure.
  QRegularExpression clauseBreak = _ci("[,;:]|\\s-\\s|\\b(?:and|then|so|but)\\b");
  QRegularExpression figure = QRegularExpression("\\d+(?:[.,:/]\\d+)*");
  QList<QRegularExpression> all() const {
    return {filler, unitWord,      causalVerb,  tailRe, asWellRe,   unitLeadRe,
            fuseRe, numberedRe,    article,     leadRe, hourWordRe, numberUnitRe,
            punct,  plainNumberRe, clauseBreak, figure};
  }
};

const Patterns& pat() {
  static const Patterns p;
  return p;
}

const QSet<QString>& shortVerbs() {
  static const QSet<QString> set{"shorted out", "shorted",   "shorts",    "shorting",  "fried",
                                 "fries",       "frying",    "blew",      "blows",     "blowing",
                                 "burnt up",    "burned up", "burnt out", "burned out"};
  return set;
}

const QSet<QString>& blowVerbs() {
  static const QSet<QString> set{"blew", "blows", "blowing"};
  return set;
}

const QSet<QString>& acronyms() {
  static const QSet<QString> set{
      "adas", "ecm",   "pcm",  "tcm",  "bcm", "ecu", "abs", "srs", "ipdm",  "bms",  "hvac", "can",
      "ac",   "egr",   "evap", "vvt",  "cvt", "dct", "esc", "epb", "eps",   "tpms", "icc",  "acc",
      "lka",  "ldw",   "aeb",  "hv",   "lv",  "dc",  "obd", "pcs", "gtw",   "mcu",  "das",  "cvn",
      "vin",  "ro",    "tsb",  "hvil", "imc", "avm", "svm", "rcm", "occ",   "tipm", "sjb",  "rfa",
      "pdm",  "gem",   "gwm",  "acm",  "fcm", "sas", "ims", "ccm", "apim",  "ipc",  "dme",  "gps",
      "ip",   "hpcm2", "dsc",  "egs",  "frm", "cas", "fem", "bdc", "kombi", "nbt",  "ebcm", "sdm",
      "hpcm", "k9",    "k73",  "vcm",  "ecc", "esp", "esl"};
  return set;
}

struct Causal {
  qsizetype start;
  qsizetype end;
  QString verb;  // lower case
};

// Start of the connective run ("and ", "which ", ", " ...) that ends right before `q`, walking
// back no further than `floor`.
qsizetype extendBack(const QString& t, qsizetype q, qsizetype floor) {
  static const QStringList connectives{"and", "which", "that", "then"};
  for (;;) {
    qsizetype r = q;
    while (r > floor && _isSpace(t[r - 1])) --r;
    if (r > floor && t[r - 1] == u',') {
      q = r - 1;
      continue;
    }
    if (r == q) return q;  // a connective needs whitespace after it
    qsizetype w = r;
    while (w > floor && isWordChar(t[w - 1])) --w;
    if (w > 0 && isWordChar(t[w - 1])) return q;  // the word runs on before the floor
    const QStringView word = QStringView(t).mid(w, r - w);
    bool connective = false;
    for (const auto& c : connectives)
      if (word.compare(c, Qt::CaseInsensitive) == 0) connective = true;
    if (!connective) return q;
    q = w;
  }
}

// Every causal match, left to right, not overlapping: connectives and commas in front of a
// causal verb, and the verb.
QList<Causal> causalMatches(const QString& t) {
  QList<Causal> out;
  qsizetype prevEnd = 0;
  auto it = pat().causalVerb.globalMatch(t);
  while (it.hasNext()) {
    const auto m = it.next();
    out.append(
        {extendBack(t, m.capturedStart(), prevEnd), m.capturedEnd(), m.captured(1).toLower()});
    prevEnd = m.capturedEnd();
  }
  return out;
}

// Whether "to ground" (or another supply) follows at `at`: then the short describes the part
// itself and names no victim. A scan, not a pattern: a pattern matched at an offset re-checks the
// whole text each time, once per causal verb.
bool suppliedShort(const QString& t, qsizetype at) {
  while (at < t.size() && _isSpace(t[at])) ++at;
  const QStringView rest = QStringView(t).mid(at);
  if (!rest.startsWith(u"to ", Qt::CaseInsensitive)) return false;
  for (const auto supply : {u"ground", u"gnd", u"power", u"voltage", u"battery"}) {
    const QStringView word(supply);
    if (rest.mid(3).startsWith(word, Qt::CaseInsensitive) &&
        (rest.size() == 3 + word.size() || !isWordChar(rest[3 + word.size()])))
      return true;
  }
  return false;
}

// The sentence as the technician wrote it, capitalised and closed with one full stop.
QString asTyped(const QString& t) {
  return story::_cap(story::_fixCase(story::_chopTrailing(t, u".", true)) + u'.');
}

// Whether a statement with words of its own follows a clause break in the text ("..., swapped
// coil to cylinder 3"): such words cannot be moved into a subject or a victim.
bool runsOn(const QString& text) {
  const auto m = pat().clauseBreak.match(text);
  return m.hasMatch() && !story::_tidy(text.mid(m.capturedEnd())).isEmpty();
}

bool fillerWord(const QString& word) {
  return pat().filler.match(word).capturedLength() == word.size() && !word.isEmpty();
}

// The subject of a failure as typed: the words before the failure, without a leading article
// and without the verb that the failure wording replaces ("was", "has", "went"). Words inside it
// stay, so nothing the technician said is cut ("Module not going to sleep, radio"). Empty when
// it holds nothing but filler words.
QString subjectOf(const QString& text) {
  static const QSet<QString> verbs{"was",        "were",     "is",         "are",      "has",
                                   "had",        "have",     "went",       "got",      "been",
                                   "completely", "totally",  "internally", "internal", "tech",
                                   "found",      "verified", "confirmed"};
  QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
  const auto bare = [](QString w) { return story::_chopTrailing(w, u",;:-", false).toLower(); };
  while (!words.isEmpty() && (verbs.contains(bare(words.last())) || bare(words.last()).isEmpty()))
    words.removeLast();
  if (!words.isEmpty()) words.last() = story::_chopTrailing(words.last(), u",;:-", false);
  QString subject = words.join(u' ');
  subject.remove(pat().article);
  if (story::_tidy(subject).isEmpty()) return {};
  return subject;
}

// The victim of a causal failure as typed, without a leading article or filler ("out the fuse")
// and trailing filler ("too").
QString victimOf(const QString& text) {
  QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
  const auto bare = [](const QString& w) {
    return story::_chopTrailing(w, u",;:.", false).toLower();
  };
  static const QSet<QString> articles{"the", "a", "an"};
  while (!words.isEmpty() &&
         (fillerWord(bare(words.first())) || articles.contains(bare(words.first())) ||
          bare(words.first()).isEmpty()))
    words.removeFirst();
  while (!words.isEmpty() && (fillerWord(bare(words.last())) || bare(words.last()).isEmpty()))
    words.removeLast();
  if (!words.isEmpty()) words.last() = story::_chopTrailing(words.last(), u",;:.", false);
  return words.join(u' ');
}

// The causal form; none when the victim is empty (the plain form applies), empty when the
// sentence cannot be put into it without dropping or moving words.
std::optional<QString> causalForm(const QString& t, const QList<Causal>& kept) {
  const auto& terms = failTerms();
  QString victim = t.mid(kept.last().end);
  QString tail, afterTail;
  if (const auto m = pat().tailRe.match(victim); m.hasMatch()) {
    tail = victim.mid(m.capturedStart());
    afterTail = victim.mid(m.capturedEnd());
    victim.truncate(m.capturedStart());
  }
  victim.remove(pat().asWellRe);
  const QString said = victim;
  victim = story::_tidy(victim);
  if (victim.isEmpty()) return std::nullopt;

  // Words between two causal verbs or after "to fail", or a victim that runs on into a statement
  // of its own, would be dropped or read as part of the victim: keep what was written.
  bool dropped = !story::_tidy(afterTail).isEmpty() || runsOn(said);
  for (qsizetype i = 1; i < kept.size() && !dropped; ++i)
    dropped = !story::_tidy(t.mid(kept[i - 1].end, kept[i].start - kept[i - 1].end)).isEmpty();
  if (dropped) return QString();

  bool shortVerb = false, blowVerb = false;
  for (const auto& c : kept) {
    shortVerb = shortVerb || shortVerbs().contains(c.verb);
    blowVerb = blowVerb || blowVerbs().contains(c.verb);
  }
  QString component = t.left(kept.first().start);
  QString phrase;
  if (shortVerb) {
    phrase = terms[2].phrase;
  } else {
    const FailTerm* term = termIn(component);
    phrase = term ? term->phrase : terms.last().phrase;
  }
  // The subject is what stands before the component's first failure word; a word after it would
  // be moved in front of the wording.
  qsizetype firstTerm = component.size();
  QString blanked = component;
  for (const auto& term : terms)
    for (auto it = term.re.globalMatch(blanked); it.hasNext();) {
      const auto m = it.next();
      firstTerm = std::min(firstTerm, m.capturedStart());
      blanked.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), u' '));
    }
  if (!story::_tidy(blanked.mid(firstTerm)).isEmpty()) return QString();
  component = subjectOf(component.left(firstTerm));
  if (component.isEmpty()) component = QStringLiteral("component");
  victim = victimOf(said);
  if (victim.isEmpty()) return std::nullopt;

  if (const auto unit = pat().unitWord.match(component);
      unit.hasMatch() && unit.capturedStart() > 0 && hasMatch(pat().unitLeadRe, victim))
    victim = component.left(unit.capturedStart()).trimmed() + u' ' + victim;

  const bool blow = blowVerb || tail.contains(QStringLiteral("blow"), Qt::CaseInsensitive) ||
                    hasMatch(pat().fuseRe, victim);
  const QString article = hasMatch(pat().numberedRe, victim) ? QString() : QStringLiteral("the ");
  return story::_cap(story::_fixCase(component) + u' ' + phrase + QStringLiteral(" causing ") +
                     article + story::_fixCase(victim) +
                     (blow ? QStringLiteral(" to blow.") : QStringLiteral(" to fail.")));
}

// All failure terms in one pattern: most sentences name none, and one scan settles that.
const QRegularExpression& anyTermRe() {
  static const QRegularExpression re = [] {
    QStringList all;
    for (const auto& term : failTerms()) all << term.re.pattern();
    return _ci(all.join(u'|'));
  }();
  return re;
}

// The plain form; empty when any word but the subject's stands after the first failure term.
QString plainForm(const QString& t) {
  const auto& terms = failTerms();
  QString copy = t;
  struct Hit {
    qsizetype start;
    qsizetype row;
  };
  QList<Hit> hits;
  const bool anyTerm = hasMatch(anyTermRe(), t);
  for (qsizetype row = 0; anyTerm && row < terms.size(); ++row) {
    auto it = terms[row].re.globalMatch(copy);
    bool first = true;
    QList<std::pair<qsizetype, qsizetype>> ranges;
    while (it.hasNext()) {
      const auto m = it.next();
      if (first) hits.append({m.capturedStart(), row});
      first = false;
      ranges.append({m.capturedStart(), m.capturedLength()});
    }
    for (const auto& [start, length] : ranges) copy.replace(start, length, QString(length, u' '));
  }
  if (hits.isEmpty()) return asTyped(t);
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.start < b.start; });
  // The subject is the words outside the failure terms; words that start a statement of their
  // own after the first term would be made part of it.
  // The wording stands where the first failure word stood: words after it would be moved in
  // front of it ("pump seized after 2.5 hrs" is no "pump after 2.5 hrs seized").
  const QString after = copy.mid(hits.first().start);
  if (!story::_tidy(after).isEmpty()) return {};
  QStringList phrases;
  for (const auto& h : hits)
    if (!phrases.contains(terms[h.row].phrase)) phrases << terms[h.row].phrase;
  QString subject = subjectOf(t.left(hits.first().start));
  if (subject.isEmpty()) subject = QStringLiteral("component");
  return story::_cap(story::_fixCase(subject) + u' ' + phrases.join(QStringLiteral(" and ")) +
                     u'.');
}

QString codesWord(const QStringList& codes) {
  return (codes.size() == 1 ? QStringLiteral("code ") : QStringLiteral("codes ")) +
         story::_andList(codes);
}

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// Hours as the op code line writes them: one decimal when that is exact, else two.
QString hoursText(double h) { return fixedText(h, std::floor(h * 10) == h * 10 ? 1 : 2); }

}  // namespace

namespace story {

QRegularExpression _ci(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

bool _isSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || (u >= 9 && u <= 13);
}

QString plainSpaces(QString text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
        u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF)
      c = u' ';
  }
  return text;
}

QString _cap(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

QString _sentence(const QString& text) {
  QString t = _cap(text.trimmed());
  if (t.isEmpty()) return t;
  const QChar last = t.back();
  if (last != u'.' && last != u'!' && last != u'?') t += u'.';
  return t;
}

QString _andList(const QStringList& items) {
  if (items.size() <= 1) return items.value(0);
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         items.last();
}

QString _tidy(const QString& text) {
  QString t = text;
  t.replace(pat().filler, QStringLiteral(" "));
  t.replace(pat().punct, QStringLiteral(" "));
  t = t.simplified();
  t.remove(pat().article);
  return t;
}

QString _fixCase(const QString& text) {
  QStringList words = text.split(u' ');
  for (QString& word : words) {
    QString key;
    for (QChar c : word.toLower())
      if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) key += c;
    if (acronyms().contains(key)) word = word.toUpper();
  }
  return words.join(u' ');
}

QString _lowerLead(const QString& text) {
  if (text.size() < 2 || text[1] != text[1].toLower()) return text;
  return text.left(1).toLower() + text.mid(1);
}

QString _chopTrailing(const QString& text, QStringView chars, bool andSpaces) {
  qsizetype n = text.size();
  while (n > 0 && (chars.contains(text[n - 1]) || (andSpaces && _isSpace(text[n - 1])))) --n;
  return text.left(n);
}

bool _lowerText(const QString& text) {
  // Dictation and quick typing start their sentences lower case; codes ("B1325") tell nothing.
  for (const QChar c : text) {
    if (c >= u'a' && c <= u'z') return true;
    if (c >= u'A' && c <= u'Z') return false;
  }
  return true;
}

bool _endsSentence(const QString& text, qsizetype at) {
  return _endsSentence(text, at, _lowerText(text));
}

bool _endsSentence(const QString& text, qsizetype at, bool lowerText) {
  const auto digitAt = [&](qsizetype i) {
    return i >= 0 && i < text.size() && text[i] >= u'0' && text[i] <= u'9';
  };
  const auto letterAt = [&](qsizetype i) {
    return i >= 0 && i < text.size() && text[i].toLower() >= u'a' && text[i].toLower() <= u'z';
  };
  // "0.2", "10.30", ".5"
  if (digitAt(at + 1) && (at == 0 || digitAt(at - 1) || !isWordChar(text[at - 1]))) return false;
  // A stop inside a word or before more punctuation ("U.S.", "in.,") ends nothing.
  if (at + 1 < text.size() && (isWordChar(text[at + 1]) || text[at + 1] == u',' ||
                               text[at + 1] == u'.' || text[at + 1] == u';'))
    return false;
  if (!letterAt(at - 1)) return true;  // no abbreviation ends without a letter
  // "e.g." and "i.e.": the stops inside and after the letters. The scans stop a little beyond
  // the longest abbreviation, so a long run of letters costs nothing per stop.
  constexpr qsizetype kReach = 8;
  qsizetype s = at, e = at + 1;
  while (s > 0 && at - s < kReach && (letterAt(s - 1) || text[s - 1] == u'.')) --s;
  while (e < text.size() && e - at < kReach && (letterAt(e) || text[e] == u'.')) ++e;
  const QString token = _chopTrailing(text.mid(s, e - s).toLower(), u".", false);
  if ((token == u"e.g" || token == u"i.e") && !letterAt(s - 1) && !letterAt(e)) return false;
  qsizetype w = at;
  while (at - w < kReach && letterAt(w - 1)) --w;
  // A unit glued to its number ("15lbs.") is a word of its own.
  if (w == at || (w > 0 && (letterAt(w - 1) || text[w - 1] == u'_' || text[w - 1] == u'.')))
    return true;
  const QString word = text.mid(w, at - w).toLower();
  qsizetype n = at + 1;
  while (n < text.size() && _isSpace(text[n])) ++n;
  if (n >= text.size()) return true;
  // Titles and references stand before a name or a number: "Mr. Jones", "Fig. 3", "vs. Ford".
  static const QSet<QString> titles{"mr", "mrs", "ms", "dr", "fig", "figs", "approx",
                                    "vs", "ref", "pg", "pp", "sr",  "jr"};
  if (titles.contains(word)) return false;
  // What comes next carries on the sentence: a lower-case word, a number, "#3", ".002".
  const QChar next = text[n];
  const bool carriesOn = (next >= u'a' && next <= u'z') || digitAt(n) || next == u'#' ||
                         next == u'(' || (next == u'.' && digitAt(n + 1));
  if (!carriesOn) return true;
  // Units and shop abbreviations end no sentence before such a word; in text typed with capitals
  // neither does any short word ("15 lbs. ft.", "2 sec. then", "qt. per 1000 mi."). In text
  // whose sentences start lower case a lower-case word tells nothing: only the known ones count.
  static const QSet<QString> abbreviations{"ft",  "lb",  "lbs",  "in",  "ins", "qt",  "qts",
                                           "mi",  "sec", "secs", "hr",  "hrs", "min", "mins",
                                           "max", "etc", "deg",  "cyl", "oz",  "gal", "approx",
                                           "vs",  "fig", "temp", "est", "avg", "ea",  "incl"};
  if (abbreviations.contains(word)) return false;
  return lowerText || word.size() > 4;
}

namespace {

bool letter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '\'' || u == 0x2019;
}

// The words of t[from, to), lower case, apostrophes kept ("didn't").
QStringList wordsIn(const QString& t, qsizetype from, qsizetype to) {
  QStringList out;
  for (qsizetype i = from; i < to;) {
    if (!letter(t[i])) {
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < to && letter(t[j])) ++j;
    QString w = t.mid(i, j - i).toLower();
    w.replace(QChar(0x2019), u'\'');
    out << w;
    i = j;
  }
  return out;
}

// Words that start a new statement inside a sentence: a negation before them says nothing of
// what follows.
const QSet<QString>& clauseWords() {
  static const QSet<QString> set{"but",     "and",   "because", "so",       "then",
                                 "which",   "while", "since",   "although", "though",
                                 "however", "yet",   "where",   "causing",  "caused",
                                 "due",     "after", "when",    "once",     "until"};
  return set;
}

bool negation(const QString& w) {
  static const QSet<QString> set{
      // negations
      "no", "not", "never", "without", "none", "nothing", "nor", "neither", "cannot", "nope",
      "wasnt", "isnt", "didnt", "doesnt", "dont", "hasnt", "havent", "hadnt", "arent", "werent",
      "couldnt", "wouldnt", "shouldnt", "cant", "aint", "wont", "nowhere",
      // not a finding: a suspicion or a question
      "suspect", "suspected", "suspects", "suspecting", "possible", "possibly", "maybe", "might",
      "may", "probably", "if", "whether", "unless"};
  return set.contains(w) || w.endsWith(QStringLiteral("n't"));
}

// A test that was done for a failure names no failure: "checked for leaks".
bool testVerb(const QString& w) {
  static const QSet<QString> set{
      "check",     "checked",  "checking", "test",     "tested",   "testing",   "inspect",
      "inspected", "look",     "looked",   "looking",  "monitor",  "monitored", "scope",
      "scoped",    "watch",    "watched",  "search",   "searched", "probe",     "probed",
      "listen",    "listened", "verify",   "verified", "checks",   "tests",     "inspection"};
  return set.contains(w);
}

bool clearingWord(const QString& w) {
  static const QSet<QString> set{"ok",     "okay", "good", "passed",   "pass", "passes", "fine",
                                 "normal", "dry",  "none", "negative", "no",   "not",    "never"};
  return set.contains(w);
}

}  // namespace

bool _ruledOut(const QString& t, qsizetype start, qsizetype end) {
  const auto breaksBefore = [](QChar c) {
    return c == u',' || c == u';' || c == u':' || c == u'.' || c == u'!' || c == u'?' ||
           c == u'(' || c == u')' || c == u'\n';
  };
  // A clause is looked at no further than a long sentence reaches, so a long paste without
  // stops costs the same per failure word.
  constexpr qsizetype kReach = 200;
  qsizetype from = start;
  while (from > 0 && start - from < kReach && !breaksBefore(t[from - 1])) {
    // " - " between two statements
    if (from >= 3 && t[from - 2] == u'-' && _isSpace(t[from - 1]) && _isSpace(t[from - 3])) break;
    --from;
  }
  QStringList before = wordsIn(t, from, start);
  for (qsizetype i = before.size() - 1; i >= 0; --i)
    if (clauseWords().contains(before[i])) {
      before = before.mid(i + 1);
      break;
    }
  bool tested = false;
  for (qsizetype i = 0; i < before.size(); ++i) {
    QString w = before[i];
    if (negation(w) || negation(w.remove(u'\''))) return true;
    if (w == u"ruled" || w == u"rule") {
      if (i + 1 < before.size() && before[i + 1] == u"out") return true;
    }
    if (w == u"free" && i + 1 < before.size() && before[i + 1] == u"of") return true;
    if (w == u"negative" && i + 1 < before.size() && before[i + 1] == u"for") return true;
    tested = tested || testVerb(w);
    if (tested && w == u"for") return true;
  }
  // After the words: a result that clears them, up to the end of the clause.
  qsizetype to = end;
  while (to < t.size() && to - end < kReach) {
    const QChar c = t[to];
    if (c == u',' || c == u';' || c == u'.' || c == u'!' || c == u'?' || c == u'\n' || c == u'(')
      break;
    ++to;
  }
  const QStringList after = wordsIn(t, end, to);
  for (qsizetype i = 0; i < after.size(); ++i) {
    const QString& w = after[i];
    if (clauseWords().contains(w)) break;
    if (clearingWord(w)) return true;
    const QString nextWord = after.value(i + 1);
    if ((w == u"within" || w == u"in" || w == u"to") && nextWord.startsWith(u"spec")) return true;
    if (w == u"within" && (nextWord == u"range" || nextWord == u"limits")) return true;
    if (w == u"ruled" && nextWord == u"out") return true;
  }
  return false;
}

QStringList _figures(const QString& text) {
  QStringList out;
  for (auto it = pat().figure.globalMatch(text); it.hasNext();) out << it.next().captured();
  return out;
}

}  // namespace story

const QList<TestSentence>& testSentences() {
  static const QList<TestSentence> list{
      {"concern", "Tech verified customer concern."},
      {"scan", "Tech performed a full vehicle scan."},
      {"tsb", "Tech checked for applicable TSBs, campaigns and software updates."},
      {"swupdate", "Tech performed the available software update. Concern remained."},
      {"visual",
       "Tech performed a visual inspection. No physical damage or outside influence found."},
      {"connector",
       "Tech inspected connectors and terminals for damage, corrosion, water intrusion and "
       "terminal fit. No issues found."},
      {"power",
       "Tech checked powers and grounds at the control unit connector. All within specification."},
      {"network",
       "Tech checked CAN communication lines and terminating resistance. All within "
       "specification."},
      {"wiring",
       "Tech performed wiring harness pinpoint tests per service information. Wiring OK."},
      {"inputs", "Tech checked sensor inputs and outputs with scan tool data. Inputs OK."},
      {"nocomm", "Control unit would not communicate with the scan tool."},
      {"functional", "Tech performed a functional test. Fault confirmed."},
      {"mechanical",
       "Tech performed mechanical inspection per service information. Fault confirmed."},
  };
  return list;
}

const QList<FailTerm>& failTerms() {
  static const QList<FailTerm> terms = [] {
    const std::pair<const char*, const char*> rows[] = {
        {"short(?:ed)? to (?:ground|gnd)|internal(?:ly)? short(?:ed)? to (?:ground|gnd)",
         "had an internal short to ground"},
        {"short(?:ed)? to (?:power|voltage|battery)", "had an internal short to power"},
        {"internal(?:ly)? short(?:ed)?|short(?:ed)? (?:out )?internal(?:ly)?|short(?:ed)? out|"
         "short circuit(?:ed)?|short(?:ed|ing|s)?",
         "had an internal short"},
        {"internal(?:ly)? open|open internal(?:ly)?|open circuit(?:ed)?|went open|opened up",
         "had an internal open circuit"},
        {"seized(?: up)?|seizing|seize[sd]?|locked up|lock(?:s|ed)? up", "seized internally"},
        {"separated|separating|came apart|come apart|coming apart", "separated"},
        {"delaminated|delaminating", "delaminated"},
        {"cracked|cracking|crack", "cracked"},
        {"warped|warping", "warped"},
        {"leak(?:ing|s|ed)? internal(?:ly)?|internal(?:ly)? leak(?:ing|s|ed)?",
         "was leaking internally"},
        {"leak(?:ing|s|ed)?", "was leaking"},
        {"burn(?:t|ed) (?:up|out)|burn(?:t|ed)|melted", "burnt internally"},
        {"spun (?:a )?bearing|bearing (?:failed|failure|noise|went out)|noisy bearing|bad bearing",
         "had an internal bearing failure"},
        {"stripped", "had stripped threads"},
        {"ruptured|burst", "ruptured"},
        {"(?:excessive )?(?:shaft|end|internal) play|excessive play",
         "had excessive internal play"},
        {"binding|bound up|binds", "was binding internally"},
        {"slipping|slips|slipped", "was slipping internally"},
        {"snapped|broke(?:n)?|fractured", "was broken"},
        {"stuck open", "was stuck open"},
        {"stuck closed|stuck shut", "was stuck closed"},
        {"stuck", "was stuck"},
        {"no comm(?:unication|s)?|not communicating|lost comm(?:unication)?|won'?t communicate|"
         "wouldn'?t communicate|stopped communicating",
         "stopped communicating"},
        {"won'?t program|wouldn'?t program|failed to program|programming failed|"
         "won'?t take (?:the )?(?:program|programming|software|update)",
         "would not accept programming"},
        {"out of spec(?:ification)?|out of range", "was out of specification"},
        {"inop(?:erative)?|not working|stopped working|quit working|quit|died|dead|went bad|"
         "failed internal(?:ly)?|internal(?:ly)? failed|internal (?:fault|failure)|"
         "fail(?:ed|ing|s|ure)?|bad|faulty",
         "had an internal failure"},
    };
    QList<FailTerm> list;
    for (const auto& [pattern, phrase] : rows)
      // A hyphenated word is one word: "leak-down" names no leak.
      list.append({_ci(QStringLiteral("(?<!\\w|\\w-)(?:") + QString::fromUtf8(pattern) +
                       QStringLiteral(")(?!\\w|-\\w)")),
                   QString::fromUtf8(phrase)});
    return list;
  }();
  return terms;
}

namespace story {
QList<QRegularExpression> _patterns() {
  QList<QRegularExpression> all = pat().all() << anyTermRe();
  for (const auto& term : failTerms()) all << term.re;
  return all;
}
}  // namespace story

const FailTerm* termIn(const QString& text) {
  const QString t = story::plainSpaces(text);
  if (!hasMatch(anyTermRe(), t)) return nullptr;
  // A failure the technician ruled out ("no short to ground") is no failure.
  for (const auto& term : failTerms())
    for (auto it = term.re.globalMatch(t); it.hasNext();) {
      const auto m = it.next();
      if (!story::_ruledOut(t, m.capturedStart(), m.capturedEnd())) return &term;
    }
  return nullptr;
}

QStringList codeList(const QString& codes) {
  QStringList out;
  for (const auto piece : QStringView(codes).split(u'\n'))
    for (const auto code : piece.split(u','))
      if (const QString c = story::plainSpaces(code.toString()).trimmed(); !c.isEmpty()) out << c;
  return out;
}

namespace {

// The sentence in warranty wording, or empty when it cannot be worded without changing what it
// says: words moved or dropped, or a figure not kept as typed.
QString reword(const QString& t) {
  // A failure word the sentence negates or clears cannot be worded as a failure: the sentence
  // stays as typed.
  for (auto it = anyTermRe().globalMatch(t); it.hasNext();) {
    const auto m = it.next();
    if (story::_ruledOut(t, m.capturedStart(), m.capturedEnd())) return {};
  }
  for (auto it = pat().causalVerb.globalMatch(t); it.hasNext();) {
    const auto m = it.next();
    if (story::_ruledOut(t, m.capturedStart(), m.capturedEnd())) return {};
  }
  QList<Causal> kept;
  for (const auto& c : causalMatches(t))
    if (!suppliedShort(t, c.end)) kept.append(c);
  QString worded;
  if (const auto causal = kept.isEmpty() ? std::nullopt : causalForm(t, kept))
    worded = *causal;
  else
    worded = plainForm(t);
  const QStringList inWorded = story::_figures(worded);
  for (const QString& f : story::_figures(t))
    if (!inWorded.contains(f)) return {};
  return worded;
}

// A run-on sentence with its first statement worded and the rest as typed: "coil shorted
// internally, swapped coil to cylinder 3" reads "Coil had an internal short, swapped coil to
// cylinder 3.". The statement must be a subject and its failure ("leak check" is no "check was
// leaking"); the longest that words cleanly wins. Only the first few clause breaks are tried, so
// a long paste costs no more than a few rewordings.
QString firstStatementWorded(const QString& t) {
  constexpr int kTries = 4;
  int tries = 0;
  QString best;
  qsizetype bestEnd = 0;
  for (auto it = pat().clauseBreak.globalMatch(t); it.hasNext() && tries < kTries;) {
    const qsizetype at = it.next().capturedStart();
    qsizetype end = at;
    while (end > 0 && _isSpace(t[end - 1])) --end;
    const QString head = t.left(end);
    if (!hasMatch(anyTermRe(), head) && !hasMatch(pat().causalVerb, head)) continue;
    ++tries;
    if (QString w = reword(head); !w.isEmpty()) {
      best = w;
      bestEnd = end;
    }
  }
  if (best.isEmpty()) return {};
  return story::_chopTrailing(best, u".", false) +
         story::_fixCase(story::_chopTrailing(t.mid(bestEnd), u".", true)) + u'.';
}

}  // namespace

QString warrantySentence(const QString& text) {
  QString t = story::plainSpaces(text).simplified();
  t.remove(pat().leadRe);
  if (t.isEmpty()) return {};
  if (QString w = reword(t); !w.isEmpty()) return w;
  if (QString w = firstStatementWorded(t); !w.isEmpty()) return w;
  return asTyped(t);
}

QStringList warrantySentences(const QString& failure) {
  QStringList out;
  const auto add = [&](QStringView piece) {
    // between two stops, or stops alone
    if (std::none_of(piece.begin(), piece.end(), [](QChar c) { return c.isLetterOrNumber(); }))
      return;
    if (QString s = warrantySentence(piece.toString()); !s.isEmpty()) out << s;
  };
  qsizetype from = 0;
  const bool lower = story::_lowerText(failure);
  for (qsizetype i = 0; i < failure.size(); ++i) {
    const QChar c = failure[i];
    if (c == u';' || c == u'\n' || (c == u'.' && story::_endsSentence(failure, i, lower))) {
      add(QStringView(failure).mid(from, i - from));
      from = i + 1;
    }
  }
  add(QStringView(failure).mid(from));
  return out;
}

QList<OpCode> opCodes(const QString& ops) {
  // Hours that do not read as a finite number stay text.
  const auto hoursOf = [](const QString& number) -> std::optional<double> {
    bool ok = false;
    const double h = number.toDouble(&ok);
    if (!ok || !std::isfinite(h)) return std::nullopt;
    return h;
  };

  QList<OpCode> out;
  for (const auto& rawLine : story::plainSpaces(ops).split(u'\n')) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) continue;
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] != u',' && line[i] != u'|') continue;
      if (const QString p = line.mid(from, i - from).trimmed(); !p.isEmpty()) pieces << p;
      from = i + 1;
    }
    if (pieces.isEmpty()) continue;  // only separators: no code
    OpCode op;
    if (pieces.size() == 1) {
      QStringList words = pieces.first().simplified().split(u' ');
      if (words.size() >= 2 && hasMatch(pat().hourWordRe, words.last())) words.removeLast();
      op.code = words.first();
      if (words.size() >= 2 && hasMatch(pat().plainNumberRe, words.last())) {
        if ((op.hours = hoursOf(words.last()))) words.removeLast();
      }
      op.desc = words.mid(1).join(u' ');
    } else {
      op.code = pieces.first();
      if (const auto m = pat().numberUnitRe.match(pieces.last()); m.hasMatch()) {
        op.hours = hoursOf(m.captured(1));
      }
      op.desc = op.hours ? pieces.mid(1, pieces.size() - 2).join(QStringLiteral(", "))
                         : pieces.mid(1).join(QStringLiteral(", "));
    }
    out.append(op);
  }
  return out;
}

double opHours(const QString& ops) {
  double sum = 0;
  for (const auto& op : opCodes(ops)) sum += op.hours.value_or(0);
  return sum;
}

QString OpCode::line() const {
  QString s = QStringLiteral("Op code ") + code;
  if (!desc.isEmpty()) s += QStringLiteral(" (") + desc + u')';
  if (hours) s += QStringLiteral(" - ") + hoursText(*hours) + QStringLiteral(" hrs flagged");
  return s + u'.';
}

QString buildWarrantyStory(const WarrantyInput& input, const QString& vehicle) {
  using namespace story;
  const QString car = plainSpaces(vehicle).trimmed();
  const auto trimmed = [](const QString& s) { return plainSpaces(s).trimmed(); };
  QStringList paragraphs;

  QString concern = trimmed(input.concern);
  if (concern.isEmpty()) concern = QStringLiteral("Customer concern not entered");
  concern = _chopTrailing(_cap(concern), u".", true);
  paragraphs << QStringLiteral("Concern: ") + concern +
                    (car.isEmpty() ? QString() : QStringLiteral(" (") + car + u')') + u'.';

  const QStringList codes = codeList(input.codes);
  QStringList cause;
  for (const auto& test : testSentences()) {
    if (!input.checks.contains(test.key)) continue;
    if (test.key == u"scan" && !codes.isEmpty())
      cause << QStringLiteral("Tech performed a full vehicle scan and found ") + codesWord(codes) +
                   u'.';
    else
      cause << test.sentence;
  }
  if (!codes.isEmpty() && !input.checks.contains(QStringLiteral("scan")))
    cause << QStringLiteral("Tech found ") + codesWord(codes) + u'.';
  for (const auto& s : warrantySentences(input.failure))
    cause << QStringLiteral("Tech found ") + _lowerLead(s);
  if (!blank(input.causeNote)) cause << _sentence(plainSpaces(input.causeNote));
  paragraphs << QStringLiteral("Cause: ") +
                    (cause.isEmpty() ? QStringLiteral("Pending.") : cause.join(u' '));

  QStringList fix;
  if (!blank(input.replaced)) {
    QString part = trimmed(input.replaced);
    if (part.endsWith(u'.')) part.chop(1);
    fix << QStringLiteral("Tech replaced ") + part + u'.';
  }
  if (!blank(input.oldPn) || !blank(input.newPn)) {
    QStringList pieces;
    if (!blank(input.oldPn)) pieces << QStringLiteral("Old part number ") + trimmed(input.oldPn);
    if (!blank(input.newPn)) pieces << QStringLiteral("new part number ") + trimmed(input.newPn);
    QString s = pieces.join(QStringLiteral(", "));
    if (s.startsWith(u'n')) s[0] = u'N';
    fix << s + u'.';
  }
  if (input.programmed && input.configured)
    fix << QStringLiteral("Tech programmed and configured the new control unit.");
  else if (input.programmed)
    fix << QStringLiteral("Tech programmed the new control unit.");
  else if (input.configured)
    fix << QStringLiteral("Tech configured the new control unit.");
  if (!blank(input.swBefore) || !blank(input.swAfter)) {
    const auto level = [&](const QString& s) {
      return blank(s) ? QStringLiteral("not recorded") : trimmed(s);
    };
    fix << QStringLiteral("Software level ") + level(input.swBefore) + QStringLiteral(" before, ") +
               level(input.swAfter) + QStringLiteral(" after.");
  }
  if (input.calibrated)
    fix << QStringLiteral("Tech performed ADAS calibration per service information.");
  if (!blank(input.correctionNote)) fix << _sentence(plainSpaces(input.correctionNote));
  const bool corrected = !fix.isEmpty();
  if (corrected) fix << QStringLiteral("Cleared codes.") << QStringLiteral("Verified repair.");
  paragraphs << QStringLiteral("Correction: ") +
                    (corrected ? fix.join(u' ') : QStringLiteral("Pending."));

  if (input.testDrive && corrected)
    paragraphs << QStringLiteral(
        "Tech test drove vehicle and found no further problem at this time.");

  const QList<OpCode> ops = opCodes(input.ops);
  if (input.showOps && !ops.isEmpty()) {
    QStringList lines;
    for (const auto& op : ops) lines << op.line();
    paragraphs << lines.join(u'\n');
  }

  const QString story = paragraphs.join(QStringLiteral("\n\n"));
  return input.caps ? story.toUpper() : story;
}
