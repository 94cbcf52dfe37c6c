#pragma once

// The structured warranty story and the failure wording: a job's warranty inputs become the
// Concern / Cause / Correction narrative a maker's claim system expects. Pure functions; the
// patterns are compiled once and shared.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

// One diagnostic test: its key in WarrantyInput::checks and its Cause sentence.
struct TestSentence {
  QString key;
  QString sentence;
};

// The 13 tests, in the order of the Cause paragraph.
const QList<TestSentence>& testSentences();

// One labour operation of the story.
struct OpCode {
  QString code;  // never empty
  QString desc;
  std::optional<double> hours;

  // "Op code 123456 (Replace ADAS control unit) - 1.2 hrs flagged."
  QString line() const;
  bool operator==(const OpCode&) const = default;
};

// One failure term: the compiled pattern (word-bounded, case-insensitive) and its wording.
struct FailTerm {
  QRegularExpression re;
  QString phrase;  // "had an internal short to ground"
};

// The 26 failure terms in priority order, built once.
const QList<FailTerm>& failTerms();
// The first term (table order) that matches anywhere in the text, or null.
const FailTerm* termIn(const QString& text);

QString buildWarrantyStory(const WarrantyInput& input, const QString& vehicle);
// One operation per line of the ops text; a line made only of separators gives none.
QList<OpCode> opCodes(const QString& ops);
double opHours(const QString& ops);
// The failure text's sentences in warranty wording, empty ones dropped.
QStringList warrantySentences(const QString& failure);
// One sentence in warranty wording ("Radio module had an internal short to ground."), or empty.
QString warrantySentence(const QString& text);
// Trouble codes split at newlines and commas, trimmed, empty ones dropped, order and repeats kept.
QStringList codeList(const QString& codes);

// Text helpers of the story module, shared with the quick story.
namespace story {
// A case-insensitive pattern (ASCII \b, \w and \d, as the patterns are written for).
QRegularExpression _ci(const QString& pattern);
// What the patterns' \s matches: ASCII whitespace.
bool _isSpace(QChar c);
// Unicode spaces become a plain blank so the engines' \s and trimming agree.
QString plainSpaces(QString text);
QString _cap(const QString& text);
QString _sentence(const QString& text);
QString _andList(const QStringList& items);
QString _tidy(const QString& text);
QString _fixCase(const QString& text);
// Lower-cases the first character unless the second is a capital ("Radio" -> "radio", "ABS" stays).
QString _lowerLead(const QString& text);
// The text without its trailing run of the given characters.
QString _chopTrailing(const QString& text, QStringView chars, bool andSpaces);
// Whether the full stop at `at` ends a sentence. A decimal point or a time ("0.2", "10.30"), a
// number like ".5", a title ("Mr.", "Fig.") and, before a lower-case word or a number, the stop
// of a unit or a short word ("15 lbs. ft.", "2 sec. then") do not. `lowerText`: the text's
// sentences start lower case, so a lower-case word after the stop tells nothing (only units count
// then).
bool _endsSentence(const QString& text, qsizetype at);
bool _endsSentence(const QString& text, qsizetype at, bool lowerText);
// Whether the text's first letter is lower case: its sentences start lower case.
bool _lowerText(const QString& text);
// Whether the failure words at [start, end) of the text are ruled out in their clause: a
// negation before them ("no", "not", "never", "without", "didn't", "no sign of", "ruled out",
// "checked for", "suspect") or a result after them that clears them ("ok", "passed", "within
// spec", "dry").
bool _ruledOut(const QString& text, qsizetype start, qsizetype end);
// The figures of a text ("0.2", "10:30", "1,200"), each a run of digits with inner separators.
QStringList _figures(const QString& text);
// Every pattern of the module, for the consistency check that they all compile.
QList<QRegularExpression> _patterns();
}  // namespace story
