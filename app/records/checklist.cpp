/*
 * Orders recommended jobs, grades inspection readings and marks, and turns a yellow or red
 * checklist item into a recommended job on a ticket. priorityRank and itemWeight feed recOrder,
 * which sortRecs uses so recommendations run by urgency and then by checklist section. syncRec
 * keeps one item's recommendation in step with its grade, naming a new one through jobFor and the
 * ordered kJobRules table.
 */
#include "app/records/checklist.h"

#include <algorithm>
#include <cmath>

namespace {

// Unknown priorities, including empty text, rank with "soon", between "now" and "later".
int priorityRank(const QString& p) {
  if (p == QLatin1String("now")) return 0;
  if (p == QLatin1String("later")) return 2;
  return 1;  // "soon" and anything else
}

// Three-way comparison giving -1, 0 or 1; unlike a - b it cannot overflow.
int compareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A key matches as a lower-case substring of the item; a null job means the name depends on other
// words in the item and is chosen in jobFor.
struct JobRule {
  const char* key;
  const char* job;
};

// Checked in order against the lower-cased item; the first key found wins, so order matters
// ("Differential / transfer case" is a differential service).
constexpr JobRule kJobRules[] = {
    {"brake fluid", "Brake system flush"},
    {"coolant", "Coolant flush"},
    {"engine oil level", "Engine oil and filter change"},
    {"transmission fluid", "Transmission fluid exchange"},
    {"power steering fluid", "Power steering flush"},
    {"battery test", "Battery replacement"},
    {"terminals", "Battery terminal service"},
    {"drive belts", "Serpentine belt replacement"},
    {"engine air filter", "Engine air filter replacement"},
    {"cabin air filter", "Cabin air filter replacement"},
    {"wiper", "Wiper blade replacement"},
    {"front brake pads", "Front brake pads replacement"},
    {"rear brake pads", "Rear brake pads replacement"},
    {"front rotors", "Front pads and rotors replacement"},
    {"rear rotors", "Rear pads and rotors replacement"},
    {"tie rod", nullptr},  // inner or outer
    {"ball joint", "Ball joint replacement"},
    {"struts", nullptr},  // front or rear
    {"wheel bearing", "Wheel bearing replacement"},
    {"cv axle", "CV axle replacement"},
    {"sway bar", "Sway bar link replacement"},
    {"differential", "Rear differential service"},
    {"transfer case", "Transfer case service"},
    {"ac performance", "AC diagnosis"},
    {"wear pattern", "4 wheel alignment"},
    {"wheel alignment", "4 wheel alignment"},
    {"steering and handling", "4 wheel alignment"},
    {"brake performance", "Front pads and rotors replacement"},
    {"charging", "Alternator replacement"},
    {"starting", "Starter replacement"},
    {"transmission shifting", "Transmission fluid exchange"},
    {"engine performance", "Drivability diagnosis"},
    {"brake lines", "Brake hose replacement"},
    {"calipers", "Brake caliper replacement"},
    {"parking brake", "Parking brake adjustment"},
    {"engine mounts", "Engine mount replacement"},
    {"blower", "Blower motor replacement"},
    {"tire wear", "4 wheel alignment"},
    {"tpms", "TPMS sensor replacement"},
    {"exhaust", "Exhaust pipe repair"},
    {"headlights", "Headlight bulb replacement"},
    {"windshield", "Windshield chip repair"},
};

}  // namespace

// The index of the first checklist section listing this exact item, so items follow section
// display order; an item in no section gets 50 and sorts after sections with lower indexes.
int itemWeight(const QString& item) {
  const auto& sections = MpiSection::all();
  for (qsizetype i = 0; i < sections.size(); ++i)
    if (sections[i].items.contains(item)) return int(i);
  return 50;
}

// Priority decides first, then section; a tie returns 0, so sortRecs keeps the existing order. A
// "later" item from section 0 against a "soon" item from section 5 gives ranks 2 and 1, so the
// "soon" one comes first.
int recOrder(const Rec& a, const Rec& b) {
  const int byPriority = compareInts(priorityRank(a.priority), priorityRank(b.priority));
  if (byPriority != 0) return byPriority;
  return compareInts(itemWeight(a.item), itemWeight(b.item));
}

void sortRecs(QList<Rec>& recs) {
  std::stable_sort(recs.begin(), recs.end(),
                   [](const Rec& a, const Rec& b) { return recOrder(a, b) < 0; });
}

// Within 3 of spec either way is good, more than 3 up to 6 is soon, beyond 6 is now: spec 35 with
// reading 40 gives 5, soon; reading 28 gives 7, now.
Grade psiGrade(std::optional<qint64> psi, qint64 spec) {
  if (!psi) return Grade::none;
  // Readings are small, but stored values are not: keep the difference from overflowing.
  const long double d = std::abs(static_cast<long double>(*psi) - static_cast<long double>(spec));
  if (d <= 3) return Grade::good;
  if (d > 6) return Grade::now;
  return Grade::soon;
}

Grade depthGrade(std::optional<qint64> reading) {
  if (!reading) return Grade::none;
  if (*reading < 3) return Grade::now;
  if (*reading < 6) return Grade::soon;
  return Grade::good;
}

Grade markGrade(const QString& grade) {
  if (grade == QLatin1String("g")) return Grade::good;
  if (grade == QLatin1String("y")) return Grade::soon;
  if (grade == QLatin1String("r")) return Grade::now;
  return Grade::none;
}

// "Inner tie rod end" contains "tie rod" and "inner", giving "Inner tie rod replacement"; "Horn"
// matches no key and becomes "Horn - repair". The earliest key found anywhere in the item wins.
QString jobFor(const QString& item) {
  const QString lower = item.toLower();
  for (const JobRule& rule : kJobRules) {
    if (!lower.contains(QLatin1String(rule.key))) continue;
    if (rule.job) return QString::fromLatin1(rule.job);
    if (QLatin1String(rule.key) == QLatin1String("tie rod"))
      return lower.contains(QLatin1String("inner")) ? QStringLiteral("Inner tie rod replacement")
                                                    : QStringLiteral("Outer tie rod replacement");
    // Only the "tie rod" and "struts" rules lack a job, so a null reaching here is the struts
    // rule; front is the default when "rear" is absent.
    return lower.contains(QLatin1String("rear")) ? QStringLiteral("Rear struts replacement")
                                                 : QStringLiteral("Front struts replacement");
  }
  return item + QStringLiteral(" - repair");
}

// Works on the first recommendation with the same item. "Coolant level" graded "y" with none yet
// appends one with job "Coolant flush", priority "soon" and correction "Recommend coolant flush".
void syncRec(Ticket& ticket, const QString& item, const QString& grade) {
  auto found = std::find_if(ticket.recs.begin(), ticket.recs.end(),
                            [&](const Rec& r) { return r.item == item; });
  const bool red = grade == QLatin1String("r");
  if (!red && grade != QLatin1String("y")) {
    // Only an untouched recommendation goes away; the customer's answer is kept.
    if (found != ticket.recs.end() && found->status == QLatin1String("open"))
      ticket.recs.erase(found);
    return;
  }
  const QString priority = red ? QStringLiteral("now") : QStringLiteral("soon");
  // An existing recommendation keeps its status, job and wording; a regrade only moves its
  // priority.
  if (found != ticket.recs.end()) {
    found->priority = priority;
    return;
  }
  const QString job = jobFor(item);
  Rec rec(QStringLiteral("From inspection"), job, priority);
  // The item is what later grades of the same checklist line find this recommendation by.
  rec.item = item;
  rec.concern = item + (red ? QStringLiteral(" needs attention now")
                            : QStringLiteral(" needs attention soon"));
  rec.cause =
      QStringLiteral("Tech found ") + item.toLower() +
      (red ? QStringLiteral(" failed inspection") : QStringLiteral(" worn or near the limit"));
  rec.correction = QStringLiteral("Recommend ") + job.toLower();
  ticket.recs.append(rec);
}
