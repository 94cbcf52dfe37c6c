#pragma once

// The shop's figures over a date range, summed from the invoiced jobs.

#include <QList>
#include <QString>
#include <utility>

#include "app/records/datetime.h"
#include "app/records/model.h"

struct TechStat {
  qint64 cars = 0;
  double hoursSold = 0;
  double labor = 0;
  double clocked = 0;
};

struct Report {
  qint64 jobs = 0;
  double sales = 0;  // the only figure rounded to cents, once after the sum
  double labor = 0;
  double parts = 0;
  double partsCost = 0;    // cost times quantity of the part lines that have a cost
  double partsCosted = 0;  // what those lines sold for: the margin is over them alone
  double partsNoCost = 0;  // what the part lines without a cost sold for
  double hoursSold = 0;    // flat sums (an estimate billed as one line) count no hours
  double flatLabor = 0;    // the labour money of those flat sums
  double clocked = 0;
  double recommended = 0;
  double approved = 0;
  double declined = 0;
  double collected = 0;
  double owed = 0;
  OrderedMap<TechStat> byTech;  // order of first appearance
  OrderedMap<double> byMethod;  // order of first appearance
};

// Jobs that count for customers, have an invoice number and whose check-out (else creation)
// lies in [start, end).
Report buildReport(const QList<Ticket>& tickets, const Shop& shop, const DateTime& start,
                   const DateTime& end);

// "3 cars  ·  4.5 hrs sold  ·  $675.00 labor", then the hours clocked and the efficiency when
// the clocked time reads as at least 0.1 hrs: a few seconds on the clock make no figure.
QString techLine(const TechStat& stat);

// The range keys in the order the reports screen offers them, with their labels.
const QList<std::pair<QString, QString>>& reportRanges();
// Start and end of a range key at `now`; an unknown key gives "month".
std::pair<DateTime, DateTime> reportRange(const QString& key, const DateTime& now);
