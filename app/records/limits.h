#pragma once

#include <QString>

// The largest amount, quantity or hours a job holds: the most its papers print whole
// ($999,999,999.99). A stored job beyond it (or not finite) does not decode, and inputs refuse
// more.
constexpr double kMaxAmount = 999999999.99;

// The most a text input takes, in UTF-16 units: more than any real story. A key or paste that
// would go past it is refused with a message; an input that already holds more (stored before)
// keeps it, and takes nothing more.
constexpr int kMaxFieldLength = 100000;

// The start of a text, for a card that has room for a line or two: a stored text of megabytes
// is never laid out whole only to be cut at the card's edge.
inline QString glimpse(const QString& text, qsizetype most = 300) {
  return text.size() <= most ? text : text.left(most - 1) + QChar(0x2026);
}
