#include "app/story/quick.h"

#include <QRegularExpression>
#include <algorithm>

#include "app/story/story.h"

namespace {

QRegularExpression ci(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

bool isSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || (u >= 9 && u <= 13);
}

const QRegularExpression& concernRe() {
  static const QRegularExpression re =
      ci("\\b(customer (states?|says|said|reports?|complains?)|cust states|c/s|came in|towed in|"
         "complaint|concern|says that|states that)\\b");
  return re;
}

const QRegularExpression& fixRe() {
  static const QRegularExpression re =
      ci("\\b(replaced|replace|installed|install|programmed|program|configured|calibrat\\w*|"
         "reflashed|flashed|updated|repaired|repair|swapped|removed|cleared|reset|relearn\\w*|"
         "performed (a |an )?(software|update|calibration|relearn)|set (all |up )|retest\\w*|"
         "verified|test drove)\\b");
  return re;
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
  static const QRegularExpression iAmRe = ci("\\b(i'm|i am)\\b");
  static const QRegularExpression iWeRe = ci("\\b(i|we)\\s+(?=\\w)");
  static const QRegularExpression ownRe = ci("\\ball on (my|our) own\\b");
  static const QRegularExpression myRe = ci("\\b(my|our)\\s+");
  static const QRegularExpression leadRe = ci("^(and|so|then)\\s+");
  QString t = plainSpaces(text).simplified();
  t.replace(iAmRe, QStringLiteral("tech is"));
  t.replace(iWeRe, QStringLiteral("tech "));
  t.remove(ownRe);
  t.remove(myRe);
  t.remove(leadRe);
  // Drop the whitespace in front of each comma and full stop (a loop: a pattern would re-scan
  // long blank runs from every position).
  QString tight;
  tight.reserve(t.size());
  qsizetype pending = -1;  // start of a blank run not yet copied
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (isSpace(c)) {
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

QString quickStory(const QString& text, bool caps, const QString& vehicle) {
  using namespace story;
  static const QRegularExpression splitRe("(?<=[.!?;])\\s+|\\n+");
  static const QRegularExpression leadRe = ci("^[\\s:,-]*(that\\s+)?");
  static const QRegularExpression andThenRe("\\b(and|then)\\b");
  static const QRegularExpression findingRe = ci("\\b(found|failed|shorted|seized|code)\\b");
  static const QRegularExpression foundLeadRe = ci("^found(?: that)?\\s+");

  QStringList concern, cause, fix;
  for (const auto& piece : plainSpaces(text).split(splitRe)) {
    const QString sentence = _chopTrailing(piece.trimmed(), u".!?;", false);
    if (sentence.isEmpty()) continue;

    if (const auto m = concernRe().match(sentence); m.hasMatch() && concern.size() < 2) {
      QString rest = sentence.left(m.capturedStart()) + sentence.mid(m.capturedEnd());
      rest.remove(leadRe);
      concern << _sentence(_fixCase(rest));
      continue;
    }
    if (fixRe().match(sentence).hasMatch()) {
      const auto sep = andThenRe.match(sentence);
      const QString before = sep.hasMatch() ? sentence.left(sep.capturedStart()) : sentence;
      if (!findingRe.match(before).hasMatch()) {
        if (const QString v = _techVoice(sentence); !v.isEmpty()) fix << v;
        continue;
      }
    }
    if (termIn(sentence) && sentence.split(u' ').size() <= 12) {
      cause << techFound(warrantySentence(sentence));
      continue;
    }
    QString v = _techVoice(sentence);
    if (v.isEmpty()) continue;
    if (!v.toLower().startsWith(QStringLiteral("tech "))) {
      // "Found the ECM cracked" would read "Tech found found ...".
      v.remove(foundLeadRe);
      v = techFound(v);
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
    static const QRegularExpression leadRe("^(had an?|was) ");
    QStringList list;
    for (const auto& term : failTerms()) {
      QString p = term.phrase;
      p.remove(leadRe);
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

QList<Span> highlight(const QString& text) {
  static const QRegularExpression re = [] {
    QStringList escaped;
    for (const auto& p : keyPhrases()) escaped << QRegularExpression::escape(p);
    return ci(escaped.join(u'|'));
  }();
  QList<Span> spans;
  qsizetype at = 0;
  // Mapping spaces keeps every position, so the runs are cut from the story's own text.
  auto it = re.globalMatch(story::plainSpaces(text));
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedStart() > at) spans.append({text.mid(at, m.capturedStart() - at), false});
    spans.append({text.mid(m.capturedStart(), m.capturedLength()), true});
    at = m.capturedEnd();
  }
  if (at < text.size()) spans.append({text.mid(at), false});
  return spans;
}
