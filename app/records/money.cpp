#include "app/records/money.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "app/records/checklist.h"
#include "app/records/limits.h"
#include "app/records/workflow.h"

namespace {

// Plain "%.*f" digits of a non-negative finite value (printf's own rounding).
std::string printfFixed(double y, int decimals) {
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, y);
  std::string s(size_t(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*f", decimals, y);
  s.resize(size_t(n));
  return s;
}

// Adds one unit in the last place of a digit string such as "12.345".
void bumpLastDigit(std::string& s) {
  for (auto i = s.size(); i-- > 0;) {
    if (s[i] == '.') continue;
    if (s[i] != '9') {
      ++s[i];
      return;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
}

// True when y (finite, > 0) has at most `digits` decimal places, i.e. printing it with that many
// places is exact. y = m * 2^e with m odd has exactly max(0, -e) decimal places.
bool exactWithin(double y, int digits) {
  int e = 0;
  const double f = std::frexp(y, &e);  // y = f * 2^e, f in [0.5, 1)
  auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  e -= 53;
  while (m != 0 && (m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  return -e <= digits;
}

// Digits of |x| to `decimals` places, halves rounded up, from the double's exact value.
std::string absFixed(double x, int decimals) {
  const double y = std::fabs(x);
  if (y == 0) return printfFixed(0, decimals);
  // A tie needs the exact expansion to end one place after the last kept digit; only then can
  // printf's ties-to-even differ from halves-up, and only then is the longer print exact.
  if (!exactWithin(y, decimals + 1)) return printfFixed(y, decimals);
  std::string s = printfFixed(y, decimals + 1);
  const char last = s.back();
  s.pop_back();
  if (decimals == 0) s.pop_back();  // the '.'
  if (last >= '5') bumpLastDigit(s);
  return s;
}

double sumOfKind(const QList<Line>& lines, const QString& kind) {
  double sum = 0.0;
  for (const Line& l : lines)
    if (l.kind == kind) sum += l.qty * l.price;
  return cents(sum);
}

}  // namespace

QString fixedText(double x, int decimals) {
  if (!std::isfinite(x)) x = 0;
  const std::string digits = absFixed(x, std::clamp(decimals, 0, 30));
  return QString::fromStdString(x < 0 ? "-" + digits : digits);
}

double cents(double x) {
  // Non-finite amounts only come from overflow; they count as nothing instead of poisoning
  // every total they reach.
  if (!std::isfinite(x)) return 0;
  const double scaled = x * 100;
  // From 2^52 on every double is whole, so there are no cents left to round (and x * 100 may
  // overflow).
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return x;
  return std::round(scaled) / 100;
}

QString money(double x) {
  if (!std::isfinite(x)) x = 0;
  const QString digits = fixedText(std::fabs(x), 2);
  const qsizetype dot = digits.indexOf(QLatin1Char('.'));
  QString text = QStringLiteral("$");
  for (qsizetype i = 0; i < dot; ++i) {
    if (i > 0 && (dot - i) % 3 == 0) text += QLatin1Char(',');
    text += digits[i];
  }
  text += digits.mid(dot);
  // An amount that shows as zero cents is no debt: "-$0.00" would read as one.
  const bool zero = digits.count(QLatin1Char('0')) == digits.size() - 1;
  return x < 0 && !zero ? QStringLiteral("-") + text : text;
}

Totals totals(const Ticket& ticket, const Shop& shop) {
  Totals t;
  t.labor = sumOfKind(ticket.lines, QStringLiteral("labor"));
  t.parts = sumOfKind(ticket.lines, QStringLiteral("part"));
  t.sublet = sumOfKind(ticket.lines, QStringLiteral("sublet"));
  t.fees = sumOfKind(ticket.lines, QStringLiteral("fee"));
  double s = shop.suppliesPct * t.labor / 100;
  if (shop.suppliesCap > 0 && s > shop.suppliesCap) s = shop.suppliesCap;
  t.supplies = cents(s);
  t.tax = cents(shop.partsTax * t.parts / 100 + shop.laborTax * t.labor / 100);
  // A discount never raises the bill nor takes it below zero, whatever the store holds or the
  // lines became after it was given.
  t.discount = std::clamp(cents(ticket.discount), 0.0, std::max(totalBeforeDiscount(t), 0.0));
  t.total = cents(t.labor + t.parts + t.sublet + t.fees + t.supplies + t.tax - t.discount);
  return t;
}

double totalBeforeDiscount(const Totals& t) {
  return cents(t.labor + t.parts + t.sublet + t.fees + t.supplies + t.tax);
}

bool fitDiscount(Ticket& ticket, const Shop& shop) {
  const double applied = totals(ticket, shop).discount;
  if (cents(ticket.discount) == applied) return false;
  ticket.discount = applied;
  return true;
}

QString discountRefusal(const Ticket& ticket, const Shop& shop, double discount, double had) {
  if (discount < 0) return QStringLiteral("The discount can't be less than $0.00.");
  const double value = cents(discount);
  const double before = totalBeforeDiscount(totals(ticket, shop));
  if (value > before) {
    if (before < 0)
      return QStringLiteral("There is nothing to discount: the total before it is a credit (") +
             money(before) + QStringLiteral(").");
    return QStringLiteral("The discount can't be more than the total before it (") + money(before) +
           QStringLiteral(").");
  }
  if (!ticket.payments.isEmpty()) {
    const double paid = paidTotal(ticket, shop);
    const double most = cents(before - paid);
    if (value > most && value > cents(had))
      return money(paid) + QStringLiteral(" is already paid, so the discount can be at most ") +
             money(std::max(most, 0.0)) + QStringLiteral(".");
  }
  return {};
}

bool isPaid(const Ticket& ticket, const Shop& shop) {
  if (ticket.payments.isEmpty()) return ticket.paid;
  return totals(ticket, shop).total > 0 && balanceDue(ticket, shop) <= 0.004;
}

double paidTotal(const Ticket& ticket, const Shop& shop) {
  if (ticket.payments.isEmpty()) return ticket.paid ? totals(ticket, shop).total : 0;
  double sum = 0.0;
  for (const Payment& p : ticket.payments) sum += p.amount;
  return cents(sum);
}

double balanceDue(const Ticket& ticket, const Shop& shop) {
  return cents(totals(ticket, shop).total - paidTotal(ticket, shop));
}

double overpaid(const Ticket& ticket, const Shop& shop) {
  if (ticket.payments.isEmpty()) return 0;
  const double over = -balanceDue(ticket, shop);
  return over > 0.004 ? over : 0;
}

QString creditWords(const Ticket& ticket, const Shop& shop) {
  if (overpaid(ticket, shop) > 0) return {};
  const double due = balanceDue(ticket, shop);
  return due < -0.004 ? QStringLiteral("Credit ") + money(-due) : QString();
}

QStringList settlementWords(const Ticket& ticket, const Shop& shop, bool withBalance) {
  QStringList words;
  if (isPaid(ticket, shop)) words << QStringLiteral("Paid");
  if (const double due = balanceDue(ticket, shop); withBalance && due > 0.004)
    words << QStringLiteral("Balance due ") + money(due);
  if (const double over = overpaid(ticket, shop); over > 0)
    words << QStringLiteral("Overpaid ") + money(over);
  else if (const QString credit = creditWords(ticket, shop); !credit.isEmpty())
    words << credit;
  return words;
}

bool madeFrom(const Line& line, const Rec& rec) {
  return line.id.size() > rec.id.size() + 5 && line.id.startsWith(QLatin1String("rec_")) &&
         QStringView(line.id).mid(4).startsWith(rec.id) && line.id[4 + rec.id.size()] == u'_';
}

double jobRate(const Ticket& ticket, const Shop& shop) {
  for (const Line& l : ticket.lines) {
    if (l.kind != QLatin1String("labor") || !(l.qty > 0) || !(l.price > 0)) continue;
    const auto from = std::find_if(ticket.recs.begin(), ticket.recs.end(),
                                   [&](const Rec& r) { return madeFrom(l, r); });
    // A job without hours is billed a lump sum: that line's price is no rate. Nor is the price
    // of a line added by hand, which may well be a flat sum.
    if (from != ticket.recs.end() && from->hours > 0) return l.price;
  }
  if (ticket.invoiceNo && ticket.invoiceRate > 0) return ticket.invoiceRate;
  return shop.laborRate;
}

void markInvoiced(Ticket& ticket, qint64 number, const Shop& shop) {
  if (ticket.invoiceNo) return;
  ticket.invoiceNo = number;
  ticket.invoiceRate = shop.laborRate > 0 ? shop.laborRate : 0;
}

bool flatLine(const Ticket& ticket, const Line& line) {
  if (line.kind != QLatin1String("labor")) return false;
  return std::any_of(ticket.recs.begin(), ticket.recs.end(), [&](const Rec& r) {
    return madeFrom(line, r) && !(r.hours > 0) && !(r.partsTotal() > 0) && r.est > 0;
  });
}

double hoursSold(const Ticket& ticket) {
  double hours = 0;
  for (const Line& l : ticket.lines)
    if (l.kind == QLatin1String("labor") && !flatLine(ticket, l)) hours += l.qty;
  return hours;
}

double recAmount(const Ticket& ticket, const Rec& rec, const Shop& shop) {
  const double estimate = rec.total(jobRate(ticket, shop));
  if (ticket.lines.isEmpty() || rec.status == QLatin1String("declined")) return estimate;
  QList<Line> made;
  for (const Line& l : ticket.lines)
    if (madeFrom(l, rec)) made.append(l);
  // An open job the invoice was built without is still only estimated.
  if (made.isEmpty() && rec.status != QLatin1String("approved")) return estimate;
  return linesAmount(made);
}

double recValue(const Ticket& ticket, const Rec& rec, const Shop& shop) {
  if (rec.status == QLatin1String("declined")) return rec.total(jobRate(ticket, shop));
  QList<Line> made;
  for (const Line& l : ticket.lines)
    if (madeFrom(l, rec)) made.append(l);
  if (!made.isEmpty()) return linesAmount(made);
  return rec.total(jobRate(ticket, shop));
}

QList<Line> otherLines(const Ticket& ticket) {
  QList<Line> out;
  for (const Line& l : ticket.lines) {
    const bool approved = std::any_of(ticket.recs.begin(), ticket.recs.end(), [&](const Rec& r) {
      return r.status == QLatin1String("approved") && madeFrom(l, r);
    });
    if (!approved) out.append(l);
  }
  return out;
}

double linesAmount(const QList<Line>& lines) {
  double sum = 0.0;
  for (const Line& l : lines) sum += l.qty * l.price;
  return cents(sum);
}

double Rec::partsTotal() const {
  if (noParts) return 0;
  if (parts.isEmpty()) return partsPrice;
  double sum = 0.0;
  for (const Line& l : parts) sum += l.qty * l.price;
  return sum;
}

double Rec::total(double rate) const {
  const double t = hours * rate + partsTotal();
  return t > 0 ? t : est;
}

double laborPrice(const Shop& shop, double hours) { return cents(hours * shop.laborRate); }

void invoiceFromRecs(Ticket& ticket, Shop& shop) {
  const QString prefix = QStringLiteral("rec_");
  ticket.lines.removeIf([&](const Line& l) { return l.id.startsWith(prefix); });

  QList<Rec> recs;
  for (const Rec& r : ticket.recs)
    if (r.status != QStringLiteral("declined")) recs.append(r);
  sortRecs(recs);

  const QString labor = QStringLiteral("labor");
  const QString part = QStringLiteral("part");
  for (const Rec& r : recs) {
    const QString base = prefix + r.id;
    const double parts = r.partsTotal();
    // The lines add up to what the customer was shown and approved (`Rec.total`): hours at the
    // rate and the parts; a job without hours bills its parts, or else its estimate as one sum.
    // A job with no price at all gets a labour line without hours for the time to be typed in.
    if (r.hours > 0)
      ticket.lines.append(Line(labor, base + QStringLiteral("_l"), r.job, QString(), r.hours,
                               shop.laborRate > 0 ? shop.laborRate : 0, 0));
    else if (!(parts > 0))
      ticket.lines.append(Line(labor, base + QStringLiteral("_l"), r.job, QString(),
                               r.est > 0 ? 1 : 0, r.est > 0 ? r.est : std::max(shop.laborRate, 0.0),
                               0));
    if (r.noParts) continue;
    if (!r.parts.isEmpty()) {
      for (qsizetype i = 0; i < r.parts.size(); ++i) {
        const Line& p = r.parts[i];
        const QString desc = p.desc.isEmpty() ? r.job + QStringLiteral(" part") : p.desc;
        // The cost goes along for the margin; no customer document prints it.
        ticket.lines.append(Line(part, base + QStringLiteral("_p") + QString::number(i), desc,
                                 p.partNo, p.qty, p.price, p.cost));
      }
    } else if (r.partsPrice > 0) {
      ticket.lines.append(Line(part, base + QStringLiteral("_p"), r.job + QStringLiteral(" parts"),
                               r.partNo, 1, r.partsPrice, 0));
    }
  }

  if (!ticket.invoiceNo) {
    markInvoiced(ticket, shop.nextInvoice, shop);
    shop.nextInvoice += 1;
  }
  syncPaid(ticket, shop);  // the paid state follows the new lines
}

bool fillLaborRate(Ticket& ticket, const Shop& shop) {
  if (!(shop.laborRate > 0) || isLocked(ticket)) return false;
  bool changed = false;
  for (Line& l : ticket.lines) {
    if (l.kind == QStringLiteral("labor") && !(l.price > 0)) {
      l.price = shop.laborRate;
      changed = true;
    }
  }
  if (changed) syncPaid(ticket, shop);
  return changed;
}

void syncPaid(Ticket& ticket, const Shop& shop) {
  if (ticket.payments.isEmpty()) return;
  ticket.paid = isPaid(ticket, shop);
  QStringList methods;
  for (const Payment& p : ticket.payments)
    if (!p.method.isEmpty() && !methods.contains(p.method)) methods.append(p.method);
  ticket.payMethod = methods.join(QStringLiteral(" + "));
}

double priceFromCost(const QList<MatrixTier>& tiers, double cost) {
  if (!(cost > 0) || tiers.isEmpty()) return 0;
  const auto cap = [](const MatrixTier& t) {
    return t.upTo > 0 ? t.upTo : std::numeric_limits<double>::infinity();
  };
  QList<MatrixTier> sorted = tiers;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const MatrixTier& a, const MatrixTier& b) { return cap(a) < cap(b); });
  const MatrixTier* tier = &sorted.last();
  for (const MatrixTier& t : sorted) {
    if (cap(t) >= cost) {
      tier = &t;
      break;
    }
  }
  // Never more than a job holds: a dearer price would not read back.
  return std::min(cents(cost * (tier->markup / 100 + 1)), cents(kMaxAmount));
}

double Punch::hours() const {
  const DateTime until = end ? *end : DateTime::now();
  const qint64 seconds = (until.toEpochMicros() - start.toEpochMicros()) / 1000000;
  // A device with a wrong clock, here or on another machine, can end a punch before its start:
  // such a punch counts no time rather than taking time off the job.
  return seconds > 0 ? double(seconds) / 3600 : 0;
}

double clockedHours(const Ticket& ticket) {
  double sum = 0.0;
  for (const Punch& p : ticket.punches) sum += p.hours();
  return sum;
}

Punch* openPunch(Ticket& ticket, const QString& userName) {
  for (Punch& p : ticket.punches)
    if (!p.end && p.by == userName) return &p;
  return nullptr;
}
