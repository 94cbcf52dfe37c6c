#pragma once

// The quick story (one free text sorted into Concern, Cause and Correction), the claim-review
// watch words and the key-phrase highlighting of a story.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// One run of story text; the runs of a story concatenate to the whole story.
struct Span {
  QString text;  // never empty
  bool highlighted = false;
  bool operator==(const Span&) const = default;
};

// A watch word found in a text and the warning it carries.
struct WatchWarning {
  QString word;
  QString warning;
  bool operator==(const WatchWarning&) const = default;
};

QString quickStory(const QString& text, bool caps, const QString& vehicle);
// The watch words in the text, in table order, one per distinct warning.
QList<WatchWarning> watchFor(const QString& text);
// The story cut into plain runs and key-phrase runs.
QList<Span> highlight(const QString& text);
// The highlight phrases, longest first.
const QStringList& keyPhrases();

namespace story {
// One sentence in the technician-neutral voice ("Tech replaced it."), or empty.
QString _techVoice(const QString& text);
// Every pattern of the quick story, for the consistency check that they all compile.
QList<QRegularExpression> _quickPatterns();
}  // namespace story
