/*
 * Sums the shop's figures for a date range and formats them. buildReport walks each customer job
 * with an invoice number whose check-out, else creation, falls in the range, adding its totals,
 * part margins, hours, recommended-work values, payments by method and per-tech figures. techLine
 * renders one tech's figures, and reportRange turns a key from reportRanges into the bounds
 * buildReport takes.
 */
#include "app/records/report.h"

#include <QDate>
#include <QDateTime>

#include "app/records/customers.h"
#include "app/records/money.h"

Report buildReport(const QList<Ticket>& tickets, const Shop& shop, const DateTime& start,
                   const DateTime& end) {
  const qint64 from = start.toEpochMicros();
  const qint64 to = end.toEpochMicros();
  Report r;
  for (const Ticket& t : tickets) {
    if (!customerJob(t) || !t.invoiceNo) continue;
    const qint64 at = (t.closedAt ? *t.closedAt : t.created).toEpochMicros();
    // Half-open: a job closed exactly at `end` falls in the next range, so adjacent ranges never
    // count it twice.
    if (at < from || at >= to) continue;

    const Totals tot = totals(t, shop);
    r.jobs += 1;
    r.sales += tot.total;
    r.labor += tot.labor;
    r.parts += tot.parts;

    // Taken once for both the shop and the tech, so flat sums count no hours in either.
    const double hours = hoursSold(t);
    for (const Line& l : t.lines) {
      if (l.kind == QLatin1String("labor") && flatLine(t, l)) r.flatLabor += l.qty * l.price;
      if (l.kind != QLatin1String("part")) continue;
      // Only costed lines enter partsCosted, so unknown costs don't skew the margin: qty 2 at
      // price 40 with cost 25 adds 50 to partsCost and 80 to partsCosted.
      if (l.cost > 0) {
        r.partsCost += l.cost * l.qty;
        r.partsCosted += l.qty * l.price;
      } else {
        r.partsNoCost += l.qty * l.price;
      }
    }
    r.hoursSold += hours;
    const double clocked = clockedHours(t);
    r.clocked += clocked;

    // Work is valued at what was billed for it, else at its estimate at the rate the job's lines
    // bill: an invoiced month stays put when the shop's rate changes.
    for (const Rec& rec : t.recs) {
      // Open work is neither approved nor declined yet, so it stays out of every recommended
      // figure.
      if (rec.status == QLatin1String("open")) continue;
      const double value = recValue(t, rec, shop);
      r.recommended += value;
      if (rec.status == QLatin1String("approved")) r.approved += value;
      if (rec.status == QLatin1String("declined")) r.declined += value;
    }

    const double paid = paidTotal(t, shop);
    r.collected += paid;
    // Only money still owed counts; an overpaid or credit job adds nothing rather than lowering
    // owed.
    if (tot.total - paid > 0) r.owed += tot.total - paid;

    const QString other = QStringLiteral("Other");
    if (!t.payments.isEmpty()) {
      for (const Payment& p : t.payments)
        r.byMethod[p.method.isEmpty() ? other : p.method] += p.amount;
    } else if (t.paid) {
      r.byMethod[t.payMethod.isEmpty() ? other : t.payMethod] += tot.total;
    }

    // The user name wins over the typed name; trimming keeps stray spaces from splitting one tech
    // in two.
    QString tech = t.techUser.trimmed();
    if (tech.isEmpty()) tech = t.tech.trimmed();
    if (tech.isEmpty()) tech = QStringLiteral("No tech");
    TechStat& s = r.byTech[tech];
    s.cars += 1;
    s.hoursSold += hours;
    s.labor += tot.labor;
    s.clocked += clocked;
  }
  r.sales = cents(r.sales);
  return r;
}

QString techLine(const TechStat& s) {
  QString line = QString::number(s.cars) + QStringLiteral(" cars  ·  ") +
                 fixedText(s.hoursSold, 1) + QStringLiteral(" hrs sold  ·  ") + money(s.labor) +
                 QStringLiteral(" labor");
  const QString clocked = fixedText(s.clocked, 1);
  // Compared as printed text so clocked time under 0.05 hrs, shown as 0.0, gives no efficiency;
  // the s.clocked > 0 test keeps the division off zero. 4.5 sold over 3.0 clocked reads 150%.
  if (s.clocked > 0 && clocked != QLatin1String("0.0"))
    line += QStringLiteral("  ·  ") + clocked + QStringLiteral(" hrs clocked  ·  ") +
            fixedText(s.hoursSold / s.clocked * 100, 0) + QStringLiteral("% efficient");
  return line;
}

const QList<std::pair<QString, QString>>& reportRanges() {
  static const QList<std::pair<QString, QString>> ranges{
      {QStringLiteral("today"), QStringLiteral("Today")},
      {QStringLiteral("week"), QStringLiteral("This week")},
      {QStringLiteral("month"), QStringLiteral("This month")},
      {QStringLiteral("last30"), QStringLiteral("Last 30 days")},
      {QStringLiteral("year"), QStringLiteral("This year")},
      {QStringLiteral("all"), QStringLiteral("All time")},
  };
  return ranges;
}

std::pair<DateTime, DateTime> reportRange(const QString& key, const DateTime& now) {
  const DateTime local = now.toLocal();
  const QDate date(local.year, local.month, local.day);
  auto midnight = [](QDate d) { return QDateTime(d, QTime(0, 0)); };
  const QDateTime today = midnight(date);
  auto span = [](const QDateTime& a, const QDateTime& b) {
    return std::pair{DateTime::fromQDateTime(a), DateTime::fromQDateTime(b)};
  };
  constexpr qint64 kDay = 86400;
  if (key == QLatin1String("today")) return span(today, today.addSecs(kDay));
  if (key == QLatin1String("week")) {
    // dayOfWeek is 1 for Monday, so weeks start on Monday: a Wednesday steps back two days.
    const QDateTime s = today.addSecs(-(date.dayOfWeek() - 1) * kDay);
    return span(s, s.addSecs(7 * kDay));
  }
  // Today plus the 29 days before it, ending at tomorrow's midnight.
  if (key == QLatin1String("last30")) return span(today.addSecs(-29 * kDay), today.addSecs(kDay));
  if (key == QLatin1String("year"))
    return span(midnight(QDate(date.year(), 1, 1)), midnight(QDate(date.year() + 1, 1, 1)));
  if (key == QLatin1String("all"))
    return span(midnight(QDate(2000, 1, 1)), midnight(QDate(2100, 1, 1)));
  // Any key not matched above, "month" included, falls through to the current calendar month.
  const QDate first(date.year(), date.month(), 1);
  return span(midnight(first), midnight(first.addMonths(1)));
}
