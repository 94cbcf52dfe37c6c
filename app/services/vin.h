#pragma once

// VIN decoding over the public vPIC service: a 17-character VIN becomes one line of vehicle
// text ("2019 Nissan Rogue SV 2.5L"). Every failure yields the empty text.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

#include "app/records/model.h"

// The vehicle text of a decoded answer, or empty when it names no make or no model. Throws
// FormatError when "Results" is not a list or its first entry is not an object.
QString vehicleFromVpic(const Json& answer);

// Asks the service about the VIN (trimmed, upper-cased); empty for a VIN that is not 17
// characters long, without a request, and for every failure (network, 10 s deadline, a status
// other than 200, an unreadable or oversized answer).
QCoro::Task<QString> decodeVin(QString vin);

// The service's base address (a build setting).
QString vpicBase();
// Tests point the service elsewhere and shorten the deadline; empty / zero restore them.
void setVpicForTests(const QString& base, std::chrono::milliseconds deadline = {});
