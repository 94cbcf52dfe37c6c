/*
 * Derives customers, their vehicles, service due dates, declined work and mileage from a list of
 * jobs. customers keeps only counting jobs, sorts them newest created first and merges them by
 * customerKey, so each customer's jobs, and each vehicle's from Customer::vehicles, come newest
 * first. dueForService relies on that order to take a vehicle's newest visit, and results hold
 * pointers into the list passed in.
 */
#include "app/records/customers.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <limits>

#include "app/records/money.h"

namespace {

qint64 micros(const DateTime& t) { return t.toEpochMicros(); }

// The jobs paired with their creation instant, so a sort converts each date once.
struct Keyed {
  qint64 at;
  Ticket* t;
};

// Stable, so jobs created at the same instant keep their list order.
void sortNewestFirst(QList<Keyed>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Keyed& a, const Keyed& b) { return a.at > b.at; });
}

DateTime lastVisit(const Ticket& t) { return (t.closedAt ? *t.closedAt : t.created).toLocal(); }

}  // namespace

bool customerJob(const Ticket& t) { return !t.demo && !t.warrantyOnly && !t.archived; }

// "+1 (200) 300-4000" gives eleven digits, cut to 2003004000, so a leading country code still
// matches the number written without one.
QString phoneKey(const QString& phone) {
  QString digits;
  digits.reserve(phone.size());
  for (QChar c : phone)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  if (digits.size() > 10) digits = digits.right(10);
  return digits;
}

// A letter in the search rejects it, so a name never matches by its digits. Both sides are reduced
// to digits and matched as a substring: "300-40" finds "(200) 300-4000"; "20" has too few digits.
bool phoneMatches(const QString& phone, const QString& typed) {
  for (QChar c : typed)
    if ((c < u'0' || c > u'9') && !QStringView(u" ()+-./").contains(c)) return false;
  const QString digits = phoneKey(typed);
  return digits.size() >= 3 && phoneKey(phone).contains(digits);
}

// The phone wins only with at least 7 digits; a shorter one falls through to e-mail, then name.
// The prefixes keep the three kinds of key apart.
QString customerKey(const Ticket& t) {
  const QString p = phoneKey(t.phone);
  if (p.size() >= 7) return QStringLiteral("p:") + p;
  const QString e = t.email.trimmed().toLower();
  if (!e.isEmpty()) return QStringLiteral("e:") + e;
  const QString n = t.customer.trimmed().toLower();
  if (!n.isEmpty()) return QStringLiteral("n:") + n;
  return {};
}

QList<Customer> customers(QList<Ticket>& tickets) {
  QList<Keyed> sorted;
  sorted.reserve(tickets.size());
  for (Ticket& t : tickets)
    if (customerJob(t)) sorted.append({micros(t.created), &t});
  sortNewestFirst(sorted);

  QList<Customer> out;
  QList<qint64> newest;  // creation instant of each customer's first job
  QHash<QString, qsizetype> index;
  for (const Keyed& k : sorted) {
    const QString key = customerKey(*k.t);
    // Jobs with no usable phone, e-mail or name join no customer.
    if (key.isEmpty()) continue;
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.insert(key, out.size());
      out.append(Customer{});
      newest.append(k.at);
    }
    Customer& c = out[*it];
    c.tickets.append(k.t);
    // Jobs arrive newest first, so each contact field comes from the newest job whose trimmed
    // value is not empty.
    if (c.name.isEmpty()) c.name = k.t->customer.trimmed();
    if (c.phone.isEmpty()) c.phone = k.t->phone.trimmed();
    if (c.email.isEmpty()) c.email = k.t->email.trimmed();
  }
  // Customers were made in the order of their newest job, which is already newest first.
  return out;
}

QList<CustomerVehicle> Customer::vehicles() const {
  QList<CustomerVehicle> out;
  QHash<QString, qsizetype> index;
  for (Ticket* t : tickets) {
    const QString vin = t->vin.trimmed();
    // A 17-character VIN groups all visits of that car even when the vehicle text varies; a
    // shorter VIN falls back to the lower-cased vehicle text, and a job with neither is left out.
    const QString key = vin.size() >= 11 ? vin : t->vehicle.trimmed().toLower();
    if (key.isEmpty()) continue;
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.insert(key, out.size());
      out.append(CustomerVehicle{t->vehicle, t->vin, {}});
    }
    out[*it].tickets.append(t);
  }
  return out;
}

double Customer::spent(const Shop& shop) const {
  double sum = 0.0;
  for (const Ticket* t : tickets)
    if (t->invoiceNo) sum += totals(*t, shop).total;
  return sum;
}

DateTime serviceDueDate(const Ticket& newest, qint64 months) {
  const DateTime last = lastVisit(newest);
  // QDate counts months in int; keep far-out settings inside what it can add.
  const qint64 limit = 12 * 100000;
  const int m = int(std::clamp(months, -limit, limit));
  // From the first of the month, then the day as a count of days: a day past the end of the
  // target month carries into the next one instead of being cut to the month's last day.
  const QDate date = QDate(last.year, last.month, 1).addMonths(m).addDays(last.day - 1);
  DateTime due;
  due.year = date.year();
  due.month = date.month();
  due.day = date.day();
  return due;
}

QList<DueVehicle> dueForService(const QList<Customer>& list, const Shop& shop,
                                const DateTime& now) {
  // 1209600 seconds is 14 days; anything due at or before that instant is kept, however long
  // overdue.
  const qint64 limit = micros(now) + qint64(1209600) * 1000000;
  QList<std::pair<qint64, DueVehicle>> due;
  for (const Customer& c : list) {
    for (const CustomerVehicle& v : c.vehicles()) {
      // A vehicle is created together with its first job, so first() exists and is its newest
      // visit.
      const DateTime date = serviceDueDate(*v.tickets.first(), shop.serviceMonths);
      const qint64 at = micros(date);
      if (at <= limit) due.append({at, DueVehicle{c, v, date}});
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<DueVehicle> out;
  out.reserve(due.size());
  for (auto& d : due) out.append(std::move(d.second));
  return out;
}

QList<DeclinedJob> declinedWork(QList<Ticket>& tickets, const DateTime& now) {
  // 31536000 seconds is 365 days; only jobs created after that instant count.
  const qint64 cutoff = micros(now) - qint64(31536000) * 1000000;
  QList<std::pair<qint64, DeclinedJob>> found;
  for (Ticket& t : tickets) {
    if (!customerJob(t)) continue;
    bool any = false;
    // Statuses are checked first, so jobs with nothing declined skip the date conversion.
    for (const Rec& r : t.recs) any = any || r.status == QLatin1String("declined");
    if (!any) continue;
    const qint64 at = micros(t.created);
    if (at <= cutoff) continue;
    for (Rec& r : t.recs)
      if (r.status == QLatin1String("declined")) found.append({at, DeclinedJob{&t, &r}});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<DeclinedJob> out;
  out.reserve(found.size());
  for (auto& f : found) out.append(f.second);
  return out;
}

std::optional<qint64> lastMileage(const Ticket& newest) {
  // A non-empty mileage out is used even without digits: "n/a" gives none without looking at
  // mileage in. "12,345 mi" reads as 12345.
  const QString& base = newest.mileageOut.isEmpty() ? newest.mileageIn : newest.mileageOut;
  std::optional<qint64> value;
  for (QChar c : base) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) continue;
    const qint64 d = c.unicode() - '0';
    const qint64 v = value.value_or(0);
    // v * 10 + d fits exactly when v is at most (max - d) / 10 rounded down, so this is checked
    // before multiplying.
    if (v > (std::numeric_limits<qint64>::max() - d) / 10) return std::nullopt;
    value = v * 10 + d;
  }
  return value;
}

std::optional<qint64> nextServiceMileage(const Ticket& newest, qint64 interval) {
  const auto miles = lastMileage(newest);
  if (!miles) return std::nullopt;
  qint64 sum = 0;
  // A compiler builtin that reports whether the exact sum fits; a negative interval is added as it
  // is.
  if (__builtin_add_overflow(*miles, interval, &sum)) return std::nullopt;
  return sum;
}
