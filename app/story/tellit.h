#pragma once

// "Tell it": a technician's inspection summary in plain words becomes job data (vehicle,
// mileage, concerns, tire readings, checklist marks). Rule based and offline.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app/records/model.h"

struct TellResult {
  QStringList filled;     // one line per thing filled in, in fill order
  QStringList leftovers;  // pieces that matched nothing, capitalised, in text order
};

// Parses `text` into `ticket` in place; every checklist grade it sets goes through syncRec.
// Never saves: the caller does.
TellResult tellIt(Ticket& ticket, const QString& text);

// A phrase of the summary and the checklist item it names; the first row that occurs wins.
struct TellPhrase {
  QString phrase;
  QString item;
};
const QList<TellPhrase>& tellPhrases();

// The two brake-pad checklist items and the tire positions whose linings feed them.
struct PadAxle {
  QString item;
  QStringList positions;
};
const QList<PadAxle>& padAxles();

// Every pattern the parser compiles, for consistency checks.
QList<QRegularExpression> tellItPatterns();
