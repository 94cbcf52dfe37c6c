#pragma once

// Customer authorisations: the consent wording, the time stamp and the stored signature image.
// The pad, the capture dialog and the card are screens (app/workspace/signature_pad.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

// The consent sentence of a kind ("dropoff", "estimate", "pickup") and an amount.
QString authWording(const QString& kind, double amount);
// "3/7/2025 1:07 PM" from the time's own fields.
QString stampOf(const DateTime& time);
// The signature image bytes of a record, or none when it has none or it does not decode.
std::optional<QByteArray> sigBytes(const Auth& auth);
// The card's title of a kind: "Drop-off authorization", ... or "Authorization".
QString authTitle(const QString& kind);
// The kinds in the order of the read-only view, and the ways consent is given.
const QStringList& authKinds();
const QStringList& authWays();

// An amount typed by a person: "1,234.50", "$ 80", " 12.5 ". None for anything that is not a
// plain number (letters, two points, misplaced commas, not finite).
std::optional<double> parseAmount(const QString& text);
