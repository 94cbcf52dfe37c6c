#pragma once

// The way back from a forgotten manager PIN. The program's screens alone never get past a PIN:
// whoever owns the computer's account puts a text file named kPinResetFile, holding the
// manager's name, in Velmora's data folder (beside the store). "Forgot PIN" in that manager's
// PIN dialog then takes the file away and clears her PIN; she sets a new one in Shop settings.

#include <QString>

inline const QString kPinResetFile = QStringLiteral("reset-manager-pin.txt");

// The folder the reset file goes in: the store's folder, or where the store is kept by default.
QString pinResetFolder();

// True when `folder` holds the reset file naming `managerName` (its text, trimmed, is the name)
// and the file could be removed; the file is used once. Anything else (no file, another name,
// a folder of that name, a file that stays) resets nothing.
bool takePinReset(const QString& folder, const QString& managerName);
