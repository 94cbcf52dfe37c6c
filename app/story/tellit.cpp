#include "app/story/tellit.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "app/records/checklist.h"
#include "app/story/story.h"

namespace {

using Rx = QRegularExpression;
using Match = QRegularExpressionMatch;

QString replaceEach(const QString& text, const Rx& re,
                    const std::function<QString(const Match&)>& with) {
  QString out;
  qsizetype from = 0;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const Match m = it.next();
    out += QStringView(text).mid(from, m.capturedStart() - from);
    out += with(m);
    from = m.capturedEnd();
  }
  out += QStringView(text).mid(from);
  return out;
}

const QStringList& numberWords() {
  static const QStringList words{
      "zero",     "one",     "two",     "three",     "four",     "five",     "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
      "thirty",   "forty",   "fifty",   "sixty",     "seventy",  "eighty",   "ninety"};
  return words;
}

QString numberOf(const QString& word) {
  const qsizetype i = numberWords().indexOf(word);
  return i < 20 ? QString::number(i) : QString::number((i - 18) * 10);
}

// "thirty two" and "thirty-two" are 32; the tens alone are their number.
QString numberOfSaid(const QString& tens, const QString& ones) {
  const int value = numberOf(tens).toInt() + (ones.isEmpty() ? 0 : numberOf(ones).toInt());
  return QString::number(value);
}

const QStringList kNonMake{"miles", "mi", "psi", "rpm", "k", "mm"};

const QStringList kMinorWords{"slight", "minor",       "seeping",    "seep",
                              "small",  "getting low", "starting to"};
const QStringList kRedWords{"metal to metal",
                            "needs replaced",
                            "needs replacing",
                            "replace",
                            "failed",
                            "failing",
                            "broken",
                            "bad",
                            "cracked",
                            "leaking",
                            "leak",
                            "blown",
                            "torn",
                            "loose",
                            "seized",
                            "grinding",
                            "dead",
                            "not working",
                            "doesn't work",
                            "inoperative",
                            "unsafe",
                            "worn out",
                            "bald",
                            "out",
                            "now",
                            "red",
                            "metal",
                            "hanging",
                            "missing"};
const QStringList kYellowWords{
    "soon",       "worn",   "low",    "dirty", "streaking", "weak",   "dry rot",
    "borderline", "aging",  "noisy",  "noise", "dark",      "due",    "grooved",
    "warped",     "pitted", "rusty",  "rust",  "scored",    "cupped", "yellow",
    "chattering", "squeal", "squeak", "pulls", "off center"};
const QStringList kGreenWords{"good", "ok",    "okay", "fine",    "passed", "pass",
                              "new",  "clean", "full", "working", "green",  "no issues"};
const QStringList kNaWords{"n/a", "not applicable"};

struct PositionTest {
  Rx re;
  QStringList codes;
};

struct Patterns {
  Rx numberWord{"\\b(" + numberWords().join('|') + ")\\b"};
  Rx compoundNumber{
      "\\b(twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)(?:[ -](one|two|three|four|five|"
      "six|seven|eight|nine)\\b)?"};
  // Only a run's first digit may start a match: the same result, without rescanning long runs.
  // "4 32" is a tread depth, but "all 4 32 psi" is a pressure.
  Rx thirtySeconds{
      R"((?<!\d)(\d+)\s+(32nds?|thirty ?seconds?|30[ -]?seconds?|32)\b(?!\s*(psi|pounds|lbs)\b))"};
  Rx thousands{R"((\d),(\d{3}))"};
  Rx vehicle{R"(\b(19[89]\d|20[0-3]\d)\s+([a-z\-]+)\s+([a-z0-9\-]+(\s+[a-z0-9\-\.]+)?))"};
  Rx vehicleTail{R"(\s+(with|has|and|customer).*)"};
  Rx mileage{R"(\b(\d{4,6}|\d{2,3}k)\s*(miles|mi|k miles)\b)"};
  // A full stop between two digits is a decimal point, not the end of a clause.
  Rx clause{R"((?:[,;\n]|(?<!\d)\.|\.(?!\d))+|\band then\b|\balso\b)"};
  Rx andWord{R"(\band\b)"};
  // "customer says" in front of a concern typed on the job, for comparing what was said.
  Rx saidLead{
      R"(^(customer|cust|owner)\s+(says|said|states|stated|complains|complained|reports|reported|wants|mentions)(\s+(of|that|about))?\s+)"};
  Rx concern{
      R"(\b(customer|cust|owner)\s+(says|said|states|stated|complains|complained|reports|reported|wants|mentions)( of| that| about)?\s+(.+))"};
  // "<rest-of words> ... <good words>" on one line; the first rest-of phrase is taken once so
  // a long paste cannot make the engine rescan the line from every later one.
  Rx everythingElse{
      R"((?<![^\n])(?>[^\n]*?\b(everything else|rest of (it|the inspection)|all else|the rest)\b)[^\n]*\b(good|ok|okay|fine|passed)\b)"};
  Rx padWord{R"(\b(pad|pads|brake|brakes|shoe|shoes)\b)"};
  // Readings take a decimal by its whole part ("2.5 mm" reads 2).
  Rx padReading{R"((\d{1,2})(?:\.\d++)?\s*(mm|millimeters?|mil)\b)"};
  Rx tread{R"((\d{1,2})(?:\.\d++)?\s*/\s*32)"};
  Rx pressure{R"((\d{2,3})(?:\.\d++)?\s*(psi|pounds|lbs)\b)"};
  // "all at 30": a pressure without its unit, unless another unit follows.
  Rx allAtPressure{
      R"(\ball at (\d{2,3})(?:\.\d++)?(?![\d/%])(?!\s*(/|%|(mm|millimeters?|mil|k|miles|mi|kpa|bar)\b)))"};
  // Every tire the piece names, or all four when it names none.
  Rx allTires{R"(\b(all (four|4)|all tires|all the tires|all around|all corners|all at)\b)"};
  // "all others": the tires not named yet; "all 30 psi": "all" before its reading.
  Rx others{
      R"(\b(all (the )?others?( tires)?|all other tires|the others|the other (three|3)( tires)?|other (three|3) tires)\b)"};
  Rx allBefore{R"(\ball(?=\s+(at\s+)?\d))"};
  // A number said without its unit ("left front 28 right front 30 ... 33 psi").
  Rx bare{
      R"((?<![\d./])\d{1,3}(?![\d./%])(?!\s*(/|%|(mm|millimeters?|mil|k|miles|mi|kpa|bar|psi|pounds|lbs|volts?|v|amps?|deg|degrees)\b)))"};
  QList<PositionTest> positions{
      {Rx(R"(\b(left front|driver front|front left|lf)\b)"), {"LF"}},
      {Rx(R"(\b(right front|passenger front|front right|rf)\b)"), {"RF"}},
      {Rx(R"(\b(left rear|driver rear|rear left|lr)\b)"), {"LR"}},
      {Rx(R"(\b(right rear|passenger rear|rear right|rr)\b)"), {"RR"}},
      {Rx(R"(\b(fronts|front tires|front tire|both front)\b)"), {"LF", "RF"}},
      {Rx(R"(\b(rears|rear tires|rear tire|both rear)\b)"), {"LR", "RR"}},
      {Rx(R"(\bspare\b)"), {"SP"}},
  };

  QList<Rx> all() const {
    QList<Rx> list{numberWord, thirtySeconds, thousands, vehicle,   vehicleTail,
                   mileage,    clause,        andWord,   concern,   everythingElse,
                   padWord,    padReading,    tread,     pressure,  allAtPressure,
                   allTires,   saidLead,      others,    allBefore, bare};
    for (const PositionTest& t : positions) list << t.re;
    return list;
  }
};

const Patterns& rx() {
  static const Patterns patterns;
  return patterns;
}

bool isAz(QChar c) { return c >= u'a' && c <= u'z'; }

// Whole-word test: the phrase with no letter a-z directly before or after it.
bool has(const QString& text, const QString& phrase) {
  for (qsizetype i = text.indexOf(phrase); i >= 0; i = text.indexOf(phrase, i + 1)) {
    const qsizetype end = i + phrase.size();
    if ((i == 0 || !isAz(text[i - 1])) && (end >= text.size() || !isAz(text[end]))) return true;
  }
  return false;
}

bool hasAny(const QString& text, const QStringList& words) {
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return has(text, w); });
}

QString cap(const QString& text) {
  QString s = text.trimmed();
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

QString title(const QString& text) {
  QStringList words = text.split(u' ');
  for (QString& w : words)
    if (!(w.size() <= 3 && w == w.toUpper())) w = cap(w);
  return words.join(u' ');
}

QStringList positions(const QString& piece) {
  QStringList found;
  for (const PositionTest& t : rx().positions) {
    if (!t.re.match(piece).hasMatch()) continue;
    for (const QString& code : t.codes)
      if (!found.contains(code)) found << code;
  }
  if (rx().allTires.match(piece).hasMatch() &&
      std::all_of(found.begin(), found.end(), [](const QString& p) { return p == u"SP"; }))
    found = QStringList{"LF", "RF", "LR", "RR"} + found;
  return found;
}

// Whether a piece says nothing but where ("left front", "both rear tires"): such a piece only
// sets the positions for the next one. Anything more that filled nothing is kept as a leftover.
bool onlyPositions(const QString& piece) {
  QString rest = piece;
  rest.replace(rx().allTires, QStringLiteral(" "));
  for (const PositionTest& t : rx().positions) rest.replace(t.re, QStringLiteral(" "));
  static const QRegularExpression filler(QStringLiteral(R"(\b(the|both|tires?|tyres?|wheels?)\b)"));
  rest.replace(filler, QStringLiteral(" "));
  return std::none_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

QStringList withoutSpare(QStringList list) {
  list.removeAll(QStringLiteral("SP"));
  return list;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The first reading that does not start inside a decimal's fraction; its number is group 1.
std::optional<Match> firstReading(const QString& piece, const Rx& re) {
  for (auto it = re.globalMatch(piece); it.hasNext();) {
    const Match m = it.next();
    qsizetype i = m.capturedStart();
    while (i > 0 && isDigit(piece[i - 1])) --i;
    if (i >= 2 && piece[i - 1] == u'.' && isDigit(piece[i - 2])) continue;
    return m;
  }
  return std::nullopt;
}

// Whether a digit of the piece stands outside every span that was read.
bool unreadNumber(const QString& piece, const QList<std::pair<qsizetype, qsizetype>>& read) {
  for (qsizetype i = 0; i < piece.size(); ++i) {
    if (!isDigit(piece[i])) continue;
    if (std::none_of(read.begin(), read.end(),
                     [i](const auto& r) { return i >= r.first && i < r.second; }))
      return true;
  }
  return false;
}

QString gradeLabel(const QString& grade) {
  if (grade == u"g") return QStringLiteral("OK");
  if (grade == u"y") return QStringLiteral("Soon");
  if (grade == u"r") return QStringLiteral("Now");
  return QStringLiteral("N/A");
}

QString depthMark(std::optional<qint64> mm) {
  switch (depthGrade(mm)) {
    case Grade::now:
      return QStringLiteral("r");
    case Grade::soon:
      return QStringLiteral("y");
    default:
      return QStringLiteral("g");
  }
}

// Whether a word of the list stands whole in the piece where the piece does not rule it out
// ("no leaks", "not worn", "pads not worn"); `ruled` tells whether one stood ruled out.
bool hasStated(const QString& piece, const QStringList& words, bool& ruled) {
  for (const QString& phrase : words)
    for (qsizetype i = piece.indexOf(phrase); i >= 0; i = piece.indexOf(phrase, i + 1)) {
      const qsizetype end = i + phrase.size();
      if ((i > 0 && isAz(piece[i - 1])) || (end < piece.size() && isAz(piece[end]))) continue;
      if (!story::_ruledOut(piece, i, end)) return true;
      ruled = true;
    }
  return false;
}

QString gradeWords(const QString& piece) {
  if (hasAny(piece, kNaWords)) return QStringLiteral("na");
  for (const QString& w : kMinorWords)
    if (piece.contains(w)) return QStringLiteral("y");
  bool ruled = false;
  if (hasStated(piece, kRedWords, ruled)) return QStringLiteral("r");
  if (hasStated(piece, kYellowWords, ruled)) return QStringLiteral("y");
  if (hasAny(piece, kGreenWords)) return QStringLiteral("g");
  // A fault the technician ruled out ("no oil leaks", "not worn") is no finding.
  if (!ruled)
    for (const auto& term : failTerms())
      for (auto it = term.re.globalMatch(piece); it.hasNext();) {
        const Match m = it.next();
        if (!story::_ruledOut(piece, m.capturedStart(), m.capturedEnd()))
          return QStringLiteral("y");
        ruled = true;
      }
  return ruled ? QStringLiteral("g") : QStringLiteral("y");
}

const QString* phraseItem(const QString& piece) {
  for (const TellPhrase& row : tellPhrases()) {
    const bool found = row.phrase.size() <= 3 ? has(piece, row.phrase) : piece.contains(row.phrase);
    if (found) return &row.item;
  }
  return nullptr;
}

bool isPadItem(const QString& item) {
  const auto& axles = padAxles();
  return std::any_of(axles.begin(), axles.end(), [&](const PadAxle& a) { return a.item == item; });
}

// The parse of one call: the job, the result and the state carried from piece to piece.
class Parser {
 public:
  Parser(Ticket& ticket, TellResult& result) : ticket_(ticket), result_(result) {}

  void run(const QString& text) {
    const Patterns& p = rx();
    QString t = u' ' + story::plainSpaces(text).toLower() + u' ';
    t = replaceEach(t, p.compoundNumber,
                    [](const Match& m) { return numberOfSaid(m.captured(1), m.captured(2)); });
    t = replaceEach(t, p.numberWord, [](const Match& m) { return numberOf(m.captured(1)); });
    t = replaceEach(t, p.thirtySeconds, [](const Match& m) { return m.captured(1) + "/32"; });
    t = replaceEach(t, p.thousands, [](const Match& m) { return m.captured(1) + m.captured(2); });

    const Match v = p.vehicle.match(t);
    if (v.hasMatch()) {
      year_ = v.captured(1);
      if (ticket_.vehicle.trimmed().isEmpty() && !kNonMake.contains(v.captured(2))) {
        QString name = v.captured(1) + u' ' + v.captured(2) + u' ' + v.captured(3);
        name.remove(p.vehicleTail);
        ticket_.vehicle = title(name);
        result_.filled << "Vehicle: " + ticket_.vehicle;
      }
    }
    const Match m = p.mileage.match(t);
    if (m.hasMatch()) {
      milesText_ = m.captured(0);
      if (ticket_.mileageIn.trimmed().isEmpty()) {
        QString miles = m.captured(1);
        if (miles.endsWith(u'k')) miles = miles.chopped(1) + "000";
        ticket_.mileageIn = miles;
        result_.filled << "Miles in: " + miles;
      }
    }

    for (const QString& clause : t.split(p.clause)) {
      joined_.clear();
      for (const QString& raw : clause.trimmed().split(p.andWord)) {
        const QString piece = raw.trimmed();
        if (!piece.isEmpty()) readPiece(piece);
      }
    }
  }

 private:
  // What a concern says: case-folded, without punctuation and without a leading "customer
  // says". Characters beyond the basic plane stay as they are.
  static QString sayingOf(const QString& text) {
    QString key(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      key[i] = c.isSurrogate() ? c : c.isPunct() ? QChar(u' ') : QChar(c.toCaseFolded());
    }
    key = key.simplified();
    if (key.startsWith(u"cust") || key.startsWith(u"owner")) key.remove(rx().saidLead);
    return key;
  }

  // A word of a saying by its stem, so "squeals", "squealing" and "squealed" are one word.
  static QString stem(const QString& word) {
    for (const QStringView end : {u"ing", u"ed", u"es", u"s", u"e"})
      if (word.size() - end.size() >= 3 && word.endsWith(end)) return word.chopped(end.size());
    return word;
  }

  // The words that carry what a saying is about, by stem: sorted, each once.
  static QStringList gistOf(const QString& saying) {
    static const QSet<QString> small{"a",    "an",    "the",  "it",      "its",   "is",   "are",
                                     "was",  "were",  "be",   "been",    "has",   "have", "had",
                                     "does", "do",    "when", "while",   "and",   "or",   "of",
                                     "on",   "in",    "at",   "to",      "with",  "from", "that",
                                     "this", "there", "car",  "vehicle", "truck", "now"};
    QStringList gist;
    for (const QString& word : saying.split(u' ', Qt::SkipEmptyParts))
      if (!small.contains(word)) gist << stem(word);
    gist.sort();
    gist.erase(std::unique(gist.begin(), gist.end()), gist.end());
    return gist;
  }

  struct Saying {
    QString words;     // sayingOf
    QStringList gist;  // gistOf
  };

  void learnConcern(const Saying& s) {
    sayings_.insert(s.words);
    for (const QString& word : s.gist) {
      Postings& list = byWord_[word];
      postings_.append({gists_.size(), list.head});
      list.head = postings_.size() - 1;
      ++list.count;
    }
    gists_.append(s.gist);
  }

  void indexConcerns() {
    if (indexed_) return;
    for (const Concern& x : ticket_.concerns) {
      const QString words = sayingOf(x.text);
      learnConcern({words, gistOf(words)});
    }
    indexed_ = true;
  }

  // Whether a concern of the job already says this: the same words, or (for a saying of two or
  // more words that matter) every such word of it within one written-up concern, so "it squeals
  // when braking" repeats "Squealing from the front when braking".
  bool knowsConcern(const Saying& s) {
    indexConcerns();
    if (sayings_.contains(s.words)) return true;
    if (s.gist.size() < 2) return false;
    // Only the concerns holding the gist's rarest word can hold all of it.
    const Postings* fewest = nullptr;
    for (const QString& word : s.gist) {
      const auto it = byWord_.constFind(word);
      if (it == byWord_.cend()) return false;
      if (!fewest || it->count < fewest->count) fewest = &*it;
    }
    for (qsizetype p = fewest->head; p >= 0; p = postings_[p].next) {
      const QStringList& held = gists_[postings_[p].concern];
      if (std::includes(held.begin(), held.end(), s.gist.begin(), s.gist.end())) return true;
    }
    return false;
  }

  void setMark(const QString& item, const QString& grade) {
    ticket_.mpi[item].grade = grade;
    syncRec(ticket_, item, grade);
  }

  void readPiece(const QString& piece) {
    const Patterns& p = rx();
    bool used = (!year_.isEmpty() && piece.contains(year_)) ||
                (!milesText_.isEmpty() && piece.contains(milesText_));

    if (const Match c = p.concern.match(piece); c.hasMatch()) {
      const QString said = cap(c.captured(4));
      const QString words = sayingOf(said);
      if (const Saying saying{words, gistOf(words)}; !knowsConcern(saying)) {
        Concern concern;
        concern.text = said;
        ticket_.concerns << concern;
        learnConcern(saying);
        result_.filled << "Customer concern: " + said;
      }
      return;
    }

    if (p.everythingElse.match(piece).hasMatch()) {
      int count = 0;
      for (const MpiSection& section : MpiSection::all())
        for (const QString& item : section.items)
          if (ticket_.mpi[item].grade.isEmpty()) {
            setMark(item, QStringLiteral("g"));
            ++count;
          }
      if (count > 0) result_.filled << QString::number(count) + " other checklist items marked OK";
      return;
    }

    const QStringList own = positions(piece);
    if (!own.isEmpty()) last_ = own;
    QStringList joined;
    joined.swap(joined_);
    if (!own.isEmpty() && onlyPositions(piece)) {
      // "left front and right front 30 psi": the positions wait for the next piece's reading.
      joined_ = joined + own;
      for (const QString& code : own) named_.insert(code);
      return;
    }
    joinedBefore_ = joined;

    // What was read of the piece: a number outside it was said but placed nowhere.
    QList<std::pair<qsizetype, qsizetype>> read;
    const auto span = [&](const Match& m) { read.append({m.capturedStart(), m.capturedEnd()}); };
    bool padsRead = false;
    // With positions named, each lining reading goes to its own tires (readTires).
    if (const auto mm = own.isEmpty() ? firstReading(piece, p.padReading) : std::nullopt;
        mm && (p.padWord.match(piece).hasMatch() || !last_.isEmpty()) &&
        readPads(piece, own, mm->captured(1).toLongLong())) {
      used = padsRead = true;
      span(*mm);
    }

    const bool tires = readTires(piece, read) || padsRead;
    used = used || tires;
    if (tires) {
      for (const Rx* re : {&p.allTires, &p.vehicle, &p.mileage, &p.others})
        for (auto it = re->globalMatch(piece); it.hasNext();) span(it.next());
      for (const PositionTest& test : p.positions)
        for (auto it = test.re.globalMatch(piece); it.hasNext();) span(it.next());
      // "all at 30 psi spec 35": the readings are set, what could not be placed goes to the
      // notes in the words said.
      if (unreadNumber(piece, read)) result_.leftovers << cap(unreadWords(piece, read));
    }

    const QString* item = phraseItem(piece);
    if (item && !(used && isPadItem(*item))) {
      const QString grade = gradeWords(piece);
      Mark& mark = ticket_.mpi[*item];
      mark.grade = grade;
      QString line = *item + ": " + gradeLabel(grade);
      if (grade == u"y" || grade == u"r") {
        mark.note = cap(piece);
        line += " (\"" + mark.note + "\")";
      }
      syncRec(ticket_, *item, grade);
      result_.filled << line;
      return;
    }
    // Nothing the technician said is lost: a piece that filled nothing ("rf 2.4 bar", "spare 4
    // mm") goes to the notes unless it only named positions.
    if (!used && (own.isEmpty() || !onlyPositions(piece))) result_.leftovers << cap(piece);
  }

  struct Mention {
    qsizetype start, end;
    QStringList codes;  // empty for "all others", resolved when its reading is set
    bool others = false;
  };
  enum Kind { kTread, kPsi, kBrake };
  struct Reading {
    qsizetype start, end;
    Kind kind;
    qint64 value;
    bool bare = false;  // said without its unit
  };

  // Tread, pressure and, where positions are named, lining: each reading goes to the tire it is
  // said with. A position followed by
  // its readings takes them; positions said one after the other with nothing between share the
  // reading that follows them; a reading said before the first position of the piece goes to
  // that position when only "on", "at", "for" or "the" stand between, else to the positions
  // named last. A group word takes the reading said with it: "fronts", "rears", "all", and
  // "all others" for the tires not named yet. A reading that cannot be placed is left unread,
  // for the notes. Returns whether any reading was set.
  bool readTires(const QString& piece, QList<std::pair<qsizetype, qsizetype>>& read) {
    const Patterns& p = rx();
    QList<Mention> mentions;
    const auto addMention = [&](const Match& m, QStringList codes, bool others = false) {
      for (const Mention& x : mentions)
        if (m.capturedStart() < x.end && x.start < m.capturedEnd()) return;  // said once
      mentions.append({m.capturedStart(), m.capturedEnd(), std::move(codes), others});
    };
    for (auto it = p.others.globalMatch(piece); it.hasNext();) addMention(it.next(), {}, true);
    for (auto it = p.allTires.globalMatch(piece); it.hasNext();)
      addMention(it.next(), {"LF", "RF", "LR", "RR"});
    for (auto it = p.allBefore.globalMatch(piece); it.hasNext();)
      addMention(it.next(), {"LF", "RF", "LR", "RR"});
    for (const PositionTest& test : p.positions)
      for (auto it = test.re.globalMatch(piece); it.hasNext();) addMention(it.next(), test.codes);
    std::sort(mentions.begin(), mentions.end(),
              [](const Mention& a, const Mention& b) { return a.start < b.start; });

    QList<Reading> readings;
    const auto overlaps = [&](qsizetype a, qsizetype b) {
      return std::any_of(readings.begin(), readings.end(),
                         [&](const Reading& r) { return a < r.end && r.start < b; });
    };
    const auto addReadings = [&](const Rx& re, Kind kind) {
      for (auto it = re.globalMatch(piece); it.hasNext();) {
        const Match m = it.next();
        qsizetype i = m.capturedStart(1);  // "all at 30": the reading is the number
        while (i > 0 && isDigit(piece[i - 1])) --i;
        if (i >= 2 && piece[i - 1] == u'.' && isDigit(piece[i - 2])) continue;  // a fraction
        if (overlaps(m.capturedStart(1), m.capturedEnd())) continue;
        readings.append({m.capturedStart(1), m.capturedEnd(), kind, m.captured(1).toLongLong()});
      }
    };
    addReadings(p.tread, kTread);
    addReadings(p.pressure, kPsi);
    addReadings(p.allAtPressure, kPsi);
    if (!mentions.isEmpty()) addReadings(p.padReading, kBrake);
    // A number without its unit takes the unit of the next reading that has one ("left front 28
    // right front 30 psi"); without one it is not a reading.
    for (auto it = p.bare.globalMatch(piece); it.hasNext();) {
      const Match m = it.next();
      if (overlaps(m.capturedStart(), m.capturedEnd())) continue;
      // Only right after a position: "left front 28", not "spec 35".
      static const QRegularExpression joiner(QStringLiteral(R"(^\s*(at|is|@|:|-)?\s*$)"));
      if (std::none_of(mentions.begin(), mentions.end(), [&](const Mention& x) {
            return x.end <= m.capturedStart() &&
                   joiner.match(piece.mid(x.end, m.capturedStart() - x.end)).hasMatch();
          }))
        continue;
      readings.append({m.capturedStart(), m.capturedEnd(), kPsi, m.captured(0).toLongLong(), true});
    }
    std::sort(readings.begin(), readings.end(),
              [](const Reading& a, const Reading& b) { return a.start < b.start; });
    for (qsizetype i = 0; i < readings.size(); ++i) {
      if (!readings[i].bare) continue;
      const auto next = std::find_if(readings.begin() + i + 1, readings.end(),
                                     [](const Reading& r) { return !r.bare; });
      const bool fits =
          next != readings.end() &&
          (next->kind == kTread   ? readings[i].value <= 32
           : next->kind == kBrake ? readings[i].value <= 99
                                  : readings[i].value >= 10 && readings[i].value <= 999);
      if (fits) {
        readings[i].kind = next->kind;
        readings[i].bare = false;
      }
    }
    readings.erase(
        std::remove_if(readings.begin(), readings.end(), [](const Reading& r) { return r.bare; }),
        readings.end());
    if (readings.isEmpty()) return false;

    // Runs of positions said one after the other.
    static const QRegularExpression between(QStringLiteral(R"(^[\s&/+,-]*(both|the)?[\s&/+,-]*$)"));
    static const QRegularExpression lead(
        QStringLiteral(R"(^\s*(on|at|for|in)?\s*(the|both)?\s*(tires?)?\s*$)"));
    struct Run {
      qsizetype start, end;
      QList<Mention> mentions;
      std::optional<Reading> tread, psi, brake;
      std::optional<Reading>& slot(Kind kind) {
        return kind == kTread ? tread : kind == kPsi ? psi : brake;
      }
    };
    QList<Run> runs;
    for (const Mention& m : mentions) {
      if (!runs.isEmpty() &&
          between.match(piece.mid(runs.last().end, m.start - runs.last().end)).hasMatch()) {
        runs.last().end = m.end;
        runs.last().mentions << m;
      } else {
        runs.append({m.start, m.end, {m}, std::nullopt, std::nullopt, std::nullopt});
      }
    }
    if (!joinedBefore_.isEmpty() && !runs.isEmpty() &&
        piece.left(runs.first().start).trimmed().isEmpty())
      runs.first().mentions.prepend({0, 0, joinedBefore_});

    // the positions named last
    Run carried{0, 0, {}, std::nullopt, std::nullopt, std::nullopt};
    if (!last_.isEmpty() || !joinedBefore_.isEmpty())
      carried.mentions << Mention{0, 0, joinedBefore_.isEmpty() ? last_ : joinedBefore_};
    for (const Reading& r : readings) {
      Run* to = nullptr;
      for (Run& run : runs)
        if (run.end <= r.start) to = &run;
      if (!to && !runs.isEmpty() &&
          lead.match(piece.mid(r.end, runs.first().start - r.end)).hasMatch())
        to = &runs.first();
      if (!to && !carried.mentions.isEmpty()) to = &carried;
      if (!to || to->slot(r.kind)) {
        continue;  // nowhere to put it, or a second reading for the same tires: left unread
      }
      to->slot(r.kind) = r;
    }

    bool set = false;
    const auto apply = [&](Run& run) {
      if (!run.tread && !run.psi && !run.brake) return;
      QStringList codes;
      for (const Mention& m : run.mentions) {
        QStringList these = m.codes;
        if (m.others)
          for (const char* code : {"LF", "RF", "LR", "RR"})
            if (!named_.contains(code)) these << code;
        for (const QString& c : these)
          if (!codes.contains(c)) codes << c;
      }
      static const QStringList order{"LF", "RF", "LR", "RR", "SP"};
      std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return order.indexOf(a) < order.indexOf(b);
      });
      if (codes.isEmpty()) return;
      if (run.brake) {
        // Linings are read on the road wheels only.
        if (const QStringList axle = withoutSpare(codes); !axle.isEmpty()) {
          setLinings(axle, run.brake->value);
          read.append({run.brake->start, run.brake->end});
          set = true;
        }
      }
      if (!run.tread && !run.psi) return;
      QStringList names;
      for (const QString& pos : codes) {
        TireRead& tire = ticket_.tires[pos];
        if (run.tread) tire.tread = run.tread->value;
        if (run.psi) tire.psi = run.psi->value;
        names << (pos == u"SP" ? QStringLiteral("spare") : pos);
      }
      QStringList parts;
      if (run.tread) parts << QString::number(run.tread->value) + "/32 tread";
      if (run.psi) parts << QString::number(run.psi->value) + " psi";
      result_.filled << names.join(", ") + ": " + parts.join(", ");
      if (run.tread) read.append({run.tread->start, run.tread->end});
      if (run.psi) read.append({run.psi->start, run.psi->end});
      set = true;
    };
    apply(carried);
    for (Run& run : runs) {
      apply(run);
      for (const Mention& m : run.mentions)
        for (const QString& c : m.codes) named_.insert(c);
    }
    if (!runs.isEmpty()) {
      QStringList lastCodes;
      for (const Mention& m : runs.last().mentions)
        for (const QString& c : m.codes)
          if (!lastCodes.contains(c)) lastCodes << c;
      if (!lastCodes.isEmpty()) last_ = lastCodes;
    }
    return set;
  }

  // The words of a piece that were not read, as said.
  static QString unreadWords(const QString& piece,
                             const QList<std::pair<qsizetype, qsizetype>>& read) {
    QString rest = piece;
    for (const auto& [from, to] : read)
      for (qsizetype i = from; i < to && i < rest.size(); ++i) rest[i] = u' ';
    static const QRegularExpression joiners(QStringLiteral(R"(^\s*(at|is|and)\b|\b(at|is)\s*$)"));
    return rest.simplified().remove(joiners).trimmed();
  }

  // Brake lining reading; false when it names no pad position.
  bool readPads(const QString& piece, const QStringList& own, qint64 mm) {
    QStringList axle;
    if (piece.contains(u"front"))
      axle = {"LF", "RF"};
    else if (piece.contains(u"rear"))
      axle = {"LR", "RR"};
    else
      axle = withoutSpare(last_);
    if (!own.isEmpty()) axle = withoutSpare(own);
    if (axle.isEmpty()) return false;
    setLinings(axle, mm);
    return true;
  }

  // The lining of each position, and the grade of each pad axle they are on.
  void setLinings(const QStringList& axle, qint64 mm) {
    for (const QString& pos : axle) ticket_.tires[pos].brake = mm;
    for (const PadAxle& pad : padAxles()) {
      if (std::none_of(pad.positions.begin(), pad.positions.end(),
                       [&](const QString& pos) { return axle.contains(pos); }))
        continue;
      std::optional<qint64> low;
      for (const QString& pos : pad.positions)
        if (const TireRead* read = ticket_.tires.get(pos); read && read->brake)
          low = low ? std::min(*low, *read->brake) : *read->brake;
      if (!low) continue;
      const QString grade = depthMark(low);
      Mark& mark = ticket_.mpi[pad.item];
      mark.mm = low;
      mark.grade = grade;
      if (grade != u"g" && mark.note.isEmpty()) mark.note = QString::number(*low) + " mm";
      syncRec(ticket_, pad.item, grade);
      result_.filled << pad.item + ": " + QString::number(*low) + " mm (" + gradeLabel(grade) + ")";
    }
  }

  Ticket& ticket_;
  TellResult& result_;
  QString year_;              // the vehicle match's year, even when the vehicle was not taken
  QString milesText_;         // the mileage match's text, even when the mileage was not taken
  QSet<QString> sayings_;     // what the job's concerns say
  QList<QStringList> gists_;  // their words that matter, by stem
  // Which of them hold a word: a chain through postings_, newest first.
  struct Posting {
    qsizetype concern;
    qsizetype next;  // -1 ends the chain
  };
  struct Postings {
    qsizetype head = -1;
    qsizetype count = 0;
  };
  QHash<QString, Postings> byWord_;
  QList<Posting> postings_;
  bool indexed_ = false;
  QStringList last_;          // tire positions named last, carried across pieces and clauses
  QSet<QString> named_;       // tire positions named so far, for "all others"
  QStringList joined_;        // positions of a piece that named only them, for the next piece
  QStringList joinedBefore_;  // ... as the current piece received them
};

}  // namespace

TellResult tellIt(Ticket& ticket, const QString& text) {
  TellResult result;
  Parser(ticket, result).run(text);
  return result;
}

const QList<PadAxle>& padAxles() {
  static const QList<PadAxle> axles{{"Front brake pads", {"LF", "RF"}},
                                    {"Rear brake pads / shoes", {"LR", "RR"}}};
  return axles;
}

QList<QRegularExpression> tellItPatterns() { return rx().all(); }

const QList<TellPhrase>& tellPhrases() {
  static const QList<TellPhrase> rows{
      {"front brake pad", "Front brake pads"},
      {"front pad", "Front brake pads"},
      {"front brakes", "Front brake pads"},
      {"rear brake pad", "Rear brake pads / shoes"},
      {"rear pad", "Rear brake pads / shoes"},
      {"rear shoe", "Rear brake pads / shoes"},
      {"rear brakes", "Rear brake pads / shoes"},
      {"front rotor", "Front rotors"},
      {"rear rotor", "Rear rotors / drums"},
      {"drum", "Rear rotors / drums"},
      {"rotor", "Front rotors"},
      {"caliper", "Calipers and hardware"},
      {"brake line", "Brake lines and hoses"},
      {"brake hose", "Brake lines and hoses"},
      {"brake fluid", "Brake fluid"},
      {"parking brake", "Parking brake"},
      {"emergency brake", "Parking brake"},
      {"e-brake", "Parking brake"},
      {"sidewall", "Tire sidewalls (cuts / bulges)"},
      {"bulge", "Tire sidewalls (cuts / bulges)"},
      {"dot date", "Tire age (DOT date)"},
      {"tire age", "Tire age (DOT date)"},
      {"tpms", "TPMS sensors"},
      {"tire pressure sensor", "TPMS sensors"},
      {"valve stem", "Valve stems"},
      {"lug nut", "Wheels and lug nuts"},
      {"jack", "Spare tire and jack"},
      {"wear pattern", "Tire tread wear pattern"},
      {"uneven wear", "Tire tread wear pattern"},
      {"cupping", "Tire tread wear pattern"},
      {"inner tie rod", "Inner tie rod ends"},
      {"outer tie rod", "Outer tie rod ends"},
      {"tie rod", "Outer tie rod ends"},
      {"ball joint", "Ball joints"},
      {"control arm", "Control arm bushings"},
      {"sway bar", "Sway bar links and bushings"},
      {"stabilizer", "Sway bar links and bushings"},
      {"front strut", "Front shocks / struts"},
      {"front shock", "Front shocks / struts"},
      {"rear strut", "Rear shocks / struts"},
      {"rear shock", "Rear shocks / struts"},
      {"strut", "Front shocks / struts"},
      {"shock", "Rear shocks / struts"},
      {"wheel bearing", "Wheel bearings"},
      {"hub bearing", "Wheel bearings"},
      {"steering rack", "Steering rack and boots"},
      {"rack boot", "Steering rack and boots"},
      {"cv boot", "CV axles and boots"},
      {"cv axle", "CV axles and boots"},
      {"axle", "CV axles and boots"},
      {"power steering fluid", "Power steering fluid"},
      {"power steering", "Power steering"},
      {"alignment", "Wheel alignment"},
      {"pulls", "Wheel alignment"},
      {"headlight", "Headlights"},
      {"head light", "Headlights"},
      {"tail light", "Tail lights"},
      {"taillight", "Tail lights"},
      {"brake light", "Brake lights"},
      {"turn signal", "Turn signals and hazards"},
      {"blinker", "Turn signals and hazards"},
      {"hazard", "Turn signals and hazards"},
      {"reverse light", "Reverse lights"},
      {"backup light", "Reverse lights"},
      {"license plate light", "License plate light"},
      {"plate light", "License plate light"},
      {"horn", "Horn"},
      {"seat belt", "Seat belts"},
      {"seatbelt", "Seat belts"},
      {"check engine", "Warning lights on dash"},
      {"warning light", "Warning lights on dash"},
      {"dash light", "Warning lights on dash"},
      {"oil leak", "Engine oil leaks"},
      {"leaking oil", "Engine oil leaks"},
      {"transmission leak", "Transmission leaks"},
      {"trans leak", "Transmission leaks"},
      {"transmission fluid", "Transmission fluid"},
      {"trans fluid", "Transmission fluid"},
      {"coolant", "Coolant level and condition"},
      {"antifreeze", "Coolant level and condition"},
      {"washer fluid", "Washer fluid"},
      {"battery terminal", "Battery terminals and cables"},
      {"battery cable", "Battery terminals and cables"},
      {"battery", "Battery test"},
      {"serpentine", "Drive belts"},
      {"belt", "Drive belts"},
      {"radiator hose", "Radiator and heater hoses"},
      {"heater hose", "Radiator and heater hoses"},
      {"hose", "Radiator and heater hoses"},
      {"cabin filter", "Cabin air filter"},
      {"cabin air filter", "Cabin air filter"},
      {"air filter", "Engine air filter"},
      {"engine filter", "Engine air filter"},
      {"motor mount", "Engine mounts"},
      {"engine mount", "Engine mounts"},
      {"fluid leak", "Fluid leaks under hood"},
      {"catalytic", "Catalytic converter and heat shields"},
      {"heat shield", "Catalytic converter and heat shields"},
      {"exhaust", "Exhaust system"},
      {"muffler", "Exhaust system"},
      {"differential", "Differential / transfer case"},
      {"transfer case", "Differential / transfer case"},
      {"driveshaft", "Driveshaft and U-joints"},
      {"u-joint", "Driveshaft and U-joints"},
      {"u joint", "Driveshaft and U-joints"},
      {"fuel line", "Fuel lines and tank"},
      {"fuel tank", "Fuel lines and tank"},
      {"frame", "Frame and underbody"},
      {"rear wiper", "Rear wiper blade"},
      {"wiper", "Front wiper blades"},
      {"windshield", "Windshield"},
      {"mirror", "Mirrors"},
      {"ac", "AC performance"},
      {"a/c", "AC performance"},
      {"air conditioning", "AC performance"},
      {"heater", "Heater performance"},
      {"blower", "Blower motor"},
      {"alternator", "Charging system"},
      {"charging", "Charging system"},
      {"starter", "Starting system"},
      {"power window", "Power windows and locks"},
      {"door lock", "Power windows and locks"},
      {"key fob", "Key fob battery"},
      {"fob", "Key fob battery"},
      {"misfire", "Engine performance"},
      {"runs rough", "Engine performance"},
      {"shifting", "Transmission shifting"},
      {"shifts", "Transmission shifting"},
      {"oil", "Engine oil level and condition"},
  };
  return rows;
}
