#pragma once

// Customers, their vehicles, vehicles due for service and declined work, derived from the job
// list. Nothing here is stored: every call rebuilds its result from the jobs it is given. The
// derived records point at the live jobs and recommendations; they live as long as the screen
// that made them and must be derived again after the job list changes.

#include <QList>
#include <QString>
#include <optional>

#include "app/records/datetime.h"
#include "app/records/model.h"

struct CustomerVehicle {
  QString vehicle;         // of the newest visit, as stored
  QString vin;             // of the newest visit, as stored
  QList<Ticket*> tickets;  // newest first, never empty
};

struct Customer {
  QString name;
  QString phone;
  QString email;
  QList<Ticket*> tickets;  // newest created first, never empty

  // Regrouped at every call: by VIN (11 or more characters) or else by vehicle text.
  QList<CustomerVehicle> vehicles() const;
  // Sum of the totals of the invoiced jobs at the shop's rates.
  double spent(const Shop& shop) const;
};

struct DueVehicle {
  Customer customer;
  CustomerVehicle vehicle;
  DateTime due;  // local midnight
};

struct DeclinedJob {
  Ticket* ticket = nullptr;
  Rec* rec = nullptr;
};

// Not demo, not warranty-only, not archived.
bool customerJob(const Ticket& t);
// Digits only, the last 10 when there are more.
QString phoneKey(const QString& phone);
// Whether a search typed as a phone number ("937 555 0142", "(937) 555-0142", "9375550142": at
// least 3 digits and only the signs a phone is written with) finds `phone`, however either was
// written: digit for digit, a part of it as well.
bool phoneMatches(const QString& phone, const QString& typed);
// "p:" digits, "e:" e-mail or "n:" name; empty when the job belongs to no customer.
QString customerKey(const Ticket& t);
// Newest visit first.
QList<Customer> customers(QList<Ticket>& tickets);
// The last visit (check-out, else creation) of a vehicle's newest job plus `months` calendar
// months, at local midnight. A day past the end of the target month rolls over into the next
// month (31 August + 6 months = 3 March, 2 March in a leap year).
DateTime serviceDueDate(const Ticket& newest, qint64 months);
// Overdue vehicles and those due within 14 days of `now`, earliest due first.
QList<DueVehicle> dueForService(const QList<Customer>& list, const Shop& shop, const DateTime& now);
// Declined recommendations of the counting jobs created in the 365 days before `now`, newest
// job first.
QList<DeclinedJob> declinedWork(QList<Ticket>& tickets, const DateTime& now);

// The mileage a vehicle was last seen at: the newest visit's mileage out when that text is not
// empty, else its mileage in, read as the digits it holds; none when there are no digits or
// they do not fit a signed 64-bit number.
std::optional<qint64> lastMileage(const Ticket& newest);
// lastMileage plus `interval`; none when either is missing or the sum would overflow.
std::optional<qint64> nextServiceMileage(const Ticket& newest, qint64 interval);
