#include "app/story/quick.h"

#include <QRegularExpression>
#include <algorithm>

#include "app/story/story.h"

namespace {

using story::_ci;
using story::_isSpace;

// Every pattern of the quick story, compiled once.
struct Patterns {
  QRegularExpression concern =
      _ci("\\b(customer (states?|says|said|reports?|complains?)|cust states|c/s|came in|towed in|"
          "complaint|concern|says that|states that)\\b");
  QRegularExpression fix =
      _ci("\\b(replaced|replace|installed|install|programmed|program|configured|calibrat\\w*|"
          "reflashed|flashed|updated|repaired|repair|swapped|removed|cleared|reset|relearn\\w*|"
          "performed (a |an )?(software|update|calibration|relearn)|set (all |up )|retest\\w*|"
          "verified|test drove)\\b");
  QRegularExpression iAm = _ci("\\b(i'm|i am)\\b");
  QRegularExpression iWe = _ci("\\b(i|we)\\s+(?=\\w)");
  QRegularExpression allOnOwn = _ci("\\ball on (my|our) own\\b");
  QRegularExpression myOur = _ci("\\b(my|our)\\s+");
  QRegularExpression finding = _ci("\\b(found|failed|shorted|seized|code)\\b");
  // Before any repair, what only repeats the Cause's opening "Tech verified customer concern.".
  QRegularExpression bareCheck =
      _ci("^((tech|i|we)\\s+)?(verified|confirmed|duplicated)(\\s+(the|customer'?s?))?"
          "(\\s+(concern|complaint|problem|issue|condition|it))?$");
  // Fix words that check a result rather than repair: before any repair they verify the concern.
  QRegularExpression verifyWord = _ci("^(verified|retest\\w*|test drove)$");
  // A sentence led by a test the tech did ("tested coil, open circuit"): the verb stays the
  // tech's, so "Tech tested ...", and the failure wording would make it part of the subject.
  QRegularExpression testLead =
      _ci("^(tech\\s+)?(checked|tested|inspected|measured|scanned|performed|pulled|traced|"
          "monitored|ran|noticed|observed|duplicated)\\b");
  // ... and one led by what was found, which the failure wording already drops.
  QRegularExpression findLead = _ci("^(found|verified|confirmed)\\b");
  // What the vehicle does once repaired ("radio works now", "no more misfire").
  QRegularExpression result = _ci(
      "\\b(works|worked|working|operates|operating|operational|functions|functioning|fixed|"
      "resolved|no more|no longer|normal|normally|properly|as designed|ok|okay|good|passed|"
      "within spec(ification)?|in spec|no (codes|dtcs|faults|leaks|issues|problems|misfires?))\\b");
  // A swap test: parts traded to see whether the fault follows ("swapped coil 2 with coil 3 and
  // misfire moved to cyl 3"). It is a test, not the repair.
  QRegularExpression swapTest =
      _ci("\\b(swap(ped|ping)?|switched|exchanged|traded)\\b.*\\b(moved|follow(ed|s)|stayed|"
          "remained|went|transferred|changed|did not move|didn'?t move|no change|to test|"
          "as a test|for testing)\\b");
  // Work done once the repair is made ("performed window initialization", "refilled and bled
  // cooling system") and readings taken after it ("draw now 30 mA").
  QRegularExpression afterWork =
      _ci("^((tech|i|we)\\s+)?(performed|refilled|filled|bled|topped|torqued|aligned|adjusted|"
          "initiali[sz]ed|reinitiali[sz]ed|relearned|tightened|reconnected|recharged|evacuated|"
          "charged|flushed|lubricated|secured|reinstalled|re-installed|rechecked|re-checked|"
          "aimed|registered|coded|added|applied|road tested|drove)\\b");
  QRegularExpression afterReading = _ci("\\b(now|after)\\b");
  // What says the fault is still there after the repair: a finding, not a correction.
  QRegularExpression stillThere =
      _ci("\\b(still|returned|returns|came back|comes back|again|persists?|persisted|remained|"
          "remains|same)\\b");
  QRegularExpression andThen = QRegularExpression("\\b(and|then)\\b");
  QRegularExpression phraseLead = QRegularExpression("^(had an?|was) ");
  QRegularExpression connectiveLead = _ci("^(and|so|then)\\s+");
  QRegularExpression concernLead = _ci("^[\\s:,-]*(that\\s+)?");
  QList<QRegularExpression> all() const {
    return {concern,     fix,       iAm,        iWe,          allOnOwn,
            myOur,       finding,   andThen,    phraseLead,   connectiveLead,
            concernLead, bareCheck, verifyWord, testLead,     findLead,
            result,      swapTest,  afterWork,  afterReading, stillThere};
  }
};

const Patterns& pat() {
  static const Patterns p;
  return p;
}

struct WatchRow {
  const char* word;
  const char* warning;
};

// Several words share one warning; watchFor lists each warning once.
constexpr WatchRow kWatchWords[] = {
    {"water",
     "Water intrusion is usually treated as outside influence. Keep it only if it is true, and "
     "say where it came from."},
    {"flood", "Flood damage is normally excluded from warranty."},
    {"corro",
     "Outside corrosion is often not covered. Only if you found the corrosion inside a sealed "
     "unit, say \"internal corrosion\"."},
    {"aftermarket",
     "Aftermarket parts or accessories can void coverage. Note whether they were related to the "
     "failure."},
    {"modif", "Modifications can void coverage. Note whether they were related to the failure."},
    {"tune", "Engine tuning is a common denial reason."},
    {"accident", "Accident damage is usually a body or insurance claim, not warranty."},
    {"collision", "Collision damage is usually a body or insurance claim, not warranty."},
    {"impact", "Impact damage is usually treated as outside influence."},
    {"debris", "Road debris damage is usually treated as outside influence."},
    {"rodent", "Rodent damage is normally excluded."},
    {"chew", "Rodent damage is normally excluded."},
    {"abuse", "Abuse is a denial reason."},
    {"neglect", "Neglect is a denial reason. Have maintenance records ready."},
    {"sludge", "Sludge points to maintenance. Have oil change records ready."},
    {"worn", "Normal wear is usually not covered. Describe the failure you actually found."},
    {"wear", "Normal wear is usually not covered. Describe the failure you actually found."},
    {"customer install", "Customer-installed parts can void coverage."},
    {"overheat", "Overheating can be blamed on maintenance. Note the cause you found."},
};

// "Tech found " + the sentence, its lead lower-cased unless it is an acronym.
QString techFound(const QString& sentence) {
  return QStringLiteral("Tech found ") + story::_lowerLead(sentence);
}

}  // namespace

namespace story {

QString _techVoice(const QString& text) {
  QString t = plainSpaces(text).simplified();
  t.replace(pat().iAm, QStringLiteral("tech is"));
  t.replace(pat().iWe, QStringLiteral("tech "));
  t.remove(pat().allOnOwn);
  t.remove(pat().myOur);
  t.remove(pat().connectiveLead);
  // Drop the whitespace in front of each comma and full stop (a loop: a pattern would re-scan
  // long blank runs from every position).
  QString tight;
  tight.reserve(t.size());
  qsizetype pending = -1;  // start of a blank run not yet copied
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (_isSpace(c)) {
      if (pending < 0) pending = i;
      continue;
    }
    if (pending >= 0 && c != u',' && c != u'.') tight += QStringView(t).mid(pending, i - pending);
    pending = -1;
    tight += c;
  }
  if (pending >= 0) tight += QStringView(t).mid(pending);
  return _sentence(_fixCase(tight.trimmed()));
}

}  // namespace story

namespace {

// The sentences of a tech story: cut after ".", "!", "?" or ";" followed by whitespace, and at
// line breaks. A full stop that ends no sentence ("approx. 5 V", "no. 3") does not cut.
QStringList sentencesOf(const QString& text) {
  QStringList out;
  qsizetype from = 0;
  const bool lower = story::_lowerText(text);
  const auto cut = [&](qsizetype end, qsizetype next) {
    out << text.mid(from, end - from);
    from = next;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      cut(i, i + 1);
      continue;
    }
    if (!_isSpace(text[i]) || i == 0) continue;
    const QChar stop = text[i - 1];
    if (stop != u'.' && stop != u'!' && stop != u'?' && stop != u';') continue;
    if (stop == u'.' && !story::_endsSentence(text, i - 1, lower)) continue;
    qsizetype j = i;
    while (j < text.size() && _isSpace(text[j])) ++j;
    cut(i, j);
    i = j - 1;
  }
  out << text.mid(from);
  return out;
}

bool onlyVerifies(const QString& sentence) {
  for (auto it = pat().fix.globalMatch(sentence); it.hasNext();)
    if (!pat().verifyWord.match(it.next().captured(1)).hasMatch()) return false;
  return true;
}

}  // namespace

QString quickStory(const QString& text, bool caps, const QString& vehicle) {
  using namespace story;

  QStringList concern, cause, fix;
  for (const auto& piece : sentencesOf(plainSpaces(text))) {
    const QString sentence = _chopTrailing(piece.trimmed(), u".!?;", false);
    if (sentence.isEmpty()) continue;
    if (fix.isEmpty() && pat().bareCheck.match(sentence).hasMatch()) continue;

    // "Reflashed TCM to fix the concern" is a repair that names the concern, not the concern.
    const auto named = pat().concern.match(sentence);
    const QString concernWord = named.captured(1).toLower();
    const bool namesConcern =
        (concernWord == u"concern" || concernWord == u"complaint") &&
        (pat().fix.match(sentence).hasMatch() || pat().testLead.match(sentence).hasMatch() ||
         pat().swapTest.match(sentence).hasMatch());
    if (const auto& m = named; m.hasMatch() && !namesConcern && concern.size() < 2) {
      QString rest = sentence.left(m.capturedStart()) + sentence.mid(m.capturedEnd());
      rest.remove(pat().concernLead);
      concern << _sentence(_fixCase(rest));
      continue;
    }
    // A swap test and what it showed belong to the diagnosis.
    if (pat().swapTest.match(sentence).hasMatch()) {
      if (const QString v = _techVoice(sentence); !v.isEmpty())
        cause << (v.toLower().startsWith(QStringLiteral("tech "))
                      ? v
                      : QStringLiteral("Tech ") + _lowerLead(v));
      continue;
    }
    // Before any repair, "verified" and "retested" are part of the diagnosis.
    if (pat().fix.match(sentence).hasMatch() && !(fix.isEmpty() && onlyVerifies(sentence))) {
      const auto sep = pat().andThen.match(sentence);
      const QString before = sep.hasMatch() ? sentence.left(sep.capturedStart()) : sentence;
      if (!pat().finding.match(before).hasMatch()) {
        if (const QString v = _techVoice(sentence); !v.isEmpty()) fix << v;
        continue;
      }
    }
    const bool failed = termIn(sentence);
    // After the repair, how the vehicle works now belongs to the correction.
    // So do the work done after it and the readings taken after it, unless the fault is still
    // there.
    if (!fix.isEmpty() && !failed && !pat().finding.match(sentence).hasMatch() &&
        (pat().result.match(sentence).hasMatch() ||
         ((pat().afterWork.match(sentence).hasMatch() ||
           pat().afterReading.match(sentence).hasMatch()) &&
          !pat().stillThere.match(sentence).hasMatch()))) {
      if (const QString v = _techVoice(sentence); !v.isEmpty()) fix << v;
      continue;
    }
    const bool tested = pat().testLead.match(sentence).hasMatch();
    if (failed && !tested && sentence.split(u' ').size() <= 12) {
      cause << techFound(warrantySentence(sentence));
      continue;
    }
    QString v = _techVoice(sentence);
    if (v.isEmpty()) continue;
    if (!v.toLower().startsWith(QStringLiteral("tech "))) {
      // "Checked ..." and "Found ..." keep their own verb: not "Tech found found ...".
      const bool ownVerb = pat().testLead.match(v).hasMatch() || pat().findLead.match(v).hasMatch();
      v = ownVerb ? QStringLiteral("Tech ") + _lowerLead(v) : techFound(v);
    }
    cause << v;
  }
  if (concern.isEmpty() && !cause.isEmpty())
    concern << QStringLiteral("Customer concern not entered.");

  QString concernText = concern.join(u' ');
  if (concernText.endsWith(u'.')) concernText.chop(1);
  const QString car = plainSpaces(vehicle).trimmed();
  if (!car.isEmpty()) concernText += QStringLiteral(" (") + car + u')';

  QString fixText;
  if (fix.isEmpty()) {
    fixText = QStringLiteral("Pending.");
  } else {
    fixText = fix.join(u' ');
    const bool cleared = fixText.contains(QStringLiteral("clear"), Qt::CaseInsensitive);
    const bool verified = fixText.contains(QStringLiteral("verif"), Qt::CaseInsensitive);
    if (!cleared) fixText += QStringLiteral(" Cleared codes.");
    if (!verified) fixText += QStringLiteral(" Verified repair.");
  }

  const QString story = QStringLiteral("Concern: ") + concernText + QStringLiteral(".\n\n") +
                        QStringLiteral("Cause: Tech verified customer concern. ") +
                        (cause.isEmpty() ? QStringLiteral("Pending.") : cause.join(u' ')) +
                        QStringLiteral("\n\n") + QStringLiteral("Correction: ") + fixText;
  return caps ? story.toUpper() : story;
}

QList<WatchWarning> watchFor(const QString& text) {
  const QString lower = text.toLower();
  QList<WatchWarning> out;
  for (const auto& row : kWatchWords) {
    const QString word = QString::fromUtf8(row.word);
    const QString warning = QString::fromUtf8(row.warning);
    if (!lower.contains(word)) continue;
    if (std::any_of(out.begin(), out.end(),
                    [&](const WatchWarning& w) { return w.warning == warning; }))
      continue;
    out.append({word, warning});
  }
  return out;
}

const QStringList& keyPhrases() {
  static const QStringList phrases = [] {
    QStringList list;
    for (const auto& term : failTerms()) {
      QString p = term.phrase;
      p.remove(pat().phraseLead);
      if (!list.contains(p)) list << p;
    }
    for (const char* extra :
         {"causing", "to fail", "to blow", "internal corrosion", "fault confirmed"})
      if (!list.contains(QLatin1String(extra))) list << QLatin1String(extra);
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return list;
  }();
  return phrases;
}

namespace {
// Longer phrases come first in the alternation, so the longest one wins at a position.
const QRegularExpression& phraseRe() {
  static const QRegularExpression re = [] {
    QStringList escaped;
    for (const auto& p : keyPhrases()) escaped << QRegularExpression::escape(p);
    return _ci(escaped.join(u'|'));
  }();
  return re;
}
}  // namespace

QList<Span> highlight(const QString& text) {
  const QRegularExpression& re = phraseRe();
  QList<Span> spans;
  qsizetype at = 0;
  // Mapping spaces keeps every position, so the runs are cut from the story's own text.
  const QString plain = story::plainSpaces(text);
  auto it = re.globalMatch(plain);
  while (it.hasNext()) {
    const auto m = it.next();
    // A failure the technician ruled out ("not leaking") is no key phrase of the story.
    if (story::_ruledOut(plain, m.capturedStart(), m.capturedEnd())) continue;
    if (m.capturedStart() > at) spans.append({text.mid(at, m.capturedStart() - at), false});
    spans.append({text.mid(m.capturedStart(), m.capturedLength()), true});
    at = m.capturedEnd();
  }
  if (at < text.size()) spans.append({text.mid(at), false});
  return spans;
}

QList<QRegularExpression> story::_quickPatterns() { return pat().all() << phraseRe(); }
