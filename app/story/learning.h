#pragma once

// Anonymous fix sharing, the text side: the case record, the scrubbing of personal details, the
// vehicle and trouble-code readers and the body of the document that is written. Pure; the
// network and the stored consent live with the network services (app/services/fix_sharing.h).

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app/records/model.h"

// A value the job itself holds about its customer or vehicle. It is removed from every text
// that is shared, and is never sent itself.
struct PrivateValue {
  enum class Kind { Name, Phone, Email, Address, Vin, Plate };
  Kind kind;
  QString text;
};

// One anonymised fix case.
struct LearnCase {
  QString make;
  QString model;
  QString engine;
  QString found;  // the failure in warranty wording
  QString fix;    // what was done
  QString app;    // the document always carries "velmora"
  int year = 0;   // 0: none found
  QStringList codes;
  QStringList findings;               // test labels
  QList<PrivateValue> privateValues;  // not sent
};

struct VehicleParts {
  QString engine;
  QString make;
  QString model;
  int year = 0;
  bool operator==(const VehicleParts&) const = default;
};

// The customer's and vehicle's values of a job (name, phone, e-mail, VIN, plate).
QList<PrivateValue> privateValuesOf(const Ticket& t);

// Replaces e-mail addresses, whole phone numbers, VINs (any case), order numbers and titled
// customer names, and every given job value in any letter case and spacing; collapses blanks.
QString scrub(const QString& text, const QList<PrivateValue>& job = {});
VehicleParts splitVehicle(const QString& vehicle);
// Up to 25 distinct trouble codes: P/C/B/U codes (upper-cased) first, then "ECM_u100" forms.
QStringList learnCodes(const QString& text);

// The fix text of a job: "Replaced <part>" and the correction note, joined by ". ".
QString learnFix(const WarrantyInput& w);
// What a job remembers of its last shared case: the fix, "|", the codes joined by ",".
QString learnKey(const QString& fix, const QStringList& codes);

// The body of the document write, fields in their fixed order. `fix` is the scrubbed fix text,
// `created` the current time in UTC as ISO-8601 text ending in "Z".
Json learnDocument(const LearnCase& c, const QString& fix, const QString& created);

namespace learning {
// Every fixed pattern of the module, for the check that they all compile.
QList<QRegularExpression> _patterns();
}  // namespace learning
