/*
 * Every field is computed from the job index i, so the same n and newest always give the same
 * history. Job i is created 9000 s further back per step from newest, less (i % 7) minutes. It is
 * checked out five hours after creation, with invoice number 1001 + i and RO 5001 + i. The name,
 * phone, email, vehicle, VIN and plate all come from the same person number, so jobs that share a
 * person group into one customer.
 */
#pragma once

// A generated shop history for benchmarks and screenshots: n invoiced jobs over about three
// years, about one customer per four jobs, a few declined recommendations.

#include <QList>

#include "app/records/model.h"

inline QList<Ticket> generatedHistory(int n, DateTime newest) {
  static const char* const kCars[] = {"2018 Toyota Camry", "2015 Honda Civic", "2020 Ford F-150",
                                      "2012 Subaru Outback", "2019 Chevrolet Equinox"};
  static const char* const kNames[] = {"Ann Park",   "Luis Ortega", "Mia Chen",    "Raj Patel",
                                       "Olga Novak", "Sam Reed",    "Kofi Mensah", "Eva Lind"};
  static const char* const kTechs[] = {"Sam", "Jo", "Alex"};
  QList<Ticket> jobs;
  jobs.reserve(n);
  const QDateTime end = newest.toQDateTime();
  for (int i = 0; i < n; ++i) {
    // The person number falls in 0 to n/4; for example, with n = 8 and i = 1, 7919 % 3 gives 2.
    const int person = (i * 7919) % (n / 4 + 1);
    Ticket t(QStringLiteral("gen%1").arg(i),
             DateTime::fromQDateTime(end.addSecs(-qint64(i) * 9000 - (i % 7) * 60)));
    t.customer = QStringLiteral("%1 %2").arg(QString::fromLatin1(kNames[person % 8])).arg(person);
    // Person 42 gets the phone "(555) 100-0042", the four last digits being zero-padded.
    t.phone = QStringLiteral("(555) %1-%2")
                  .arg(100 + person / 10000 % 900)
                  .arg(person % 10000, 4, 10, QLatin1Char('0'));
    t.email = QStringLiteral("c%1@example.com").arg(person);
    t.vehicle = QString::fromLatin1(kCars[person % 5]);
    t.vin = QStringLiteral("1HGCM8263%1").arg(person, 8, 10, QLatin1Char('0'));
    t.mileageIn = QString::number(30000 + i % 90000);
    t.ro = QString::number(5001 + i);
    t.plate = QStringLiteral("ABC%1").arg(person % 1000);
    t.techUser = QString::fromLatin1(kTechs[i % 3]);
    t.lines = {Line(QStringLiteral("labor"), {}, QStringLiteral("Labor"), {}, 1.5 + i % 3, 120),
               Line(QStringLiteral("part"), {}, QStringLiteral("Filter"), {}, 1, 24.5, 11)};
    Rec brakes(QStringLiteral("Brakes"), QStringLiteral("Front brake pads"),
               QStringLiteral("soon"));
    // Every fifth job, starting at i = 0, declines its brake pads.
    brakes.status = i % 5 == 0 ? QStringLiteral("declined") : QStringLiteral("approved");
    brakes.hours = 1.2;
    brakes.partsPrice = 89;
    t.recs = {brakes};
    t.stage = QStringLiteral("closed");
    t.invoiceNo = 1001 + i;
    t.closedAt = DateTime::fromQDateTime(t.created.toQDateTime().addSecs(5 * 3600));
    // Jobs with i a multiple of 4 stay unpaid, and payment methods alternate by index, even i
    // paying cash.
    t.paid = i % 4 != 0;
    t.payMethod = i % 2 ? QStringLiteral("Card") : QStringLiteral("Cash");
    jobs.append(std::move(t));
  }
  return jobs;
}
