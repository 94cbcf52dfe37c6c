/*
 * Encodes the job workflow: a fixed table of eight stages with their owner roles, lookups that
 * fall back for unknown keys, and predicates on a Ticket and a User. The predicates decide whether
 * a job is active, locked, open to take or on someone's list. takeAsAdvisor records an advisor's
 * claim with a chat note. checkoutMissing lists, as display text, what still blocks check-out.
 * Through isActive, an archived or closed job is never open to take nor on anyone's list, and
 * warranty-only jobs are excluded from both as well.
 */
#include "app/records/workflow.h"

#include <algorithm>

#include "app/records/money.h"

namespace {

bool isAdvisorOrManager(const User& user) {
  return user.role == QLatin1String("advisor") || user.role == QLatin1String("manager");
}

}  // namespace

const QList<Stage>& stages() {
  // Order matters: stageIndex is the position in this list, so "writeup" is 0 and "closed" is 7.
  static const QList<Stage> all{
      {"writeup", "Write-up", "advisor", "Send to tech"},
      {"dispatched", "Waiting for a tech", "tech", "Accept job"},
      {"inspecting", "Tech inspecting", "tech", "Inspection done: send to parts"},
      {"parts", "Parts pricing", "parts", "Parts priced: send to advisor"},
      {"advisor", "Advisor review", "advisor", "Customer answered: approve work"},
      {"approved", "Approved, in work", "tech", "Work done: create invoice"},
      {"invoiced", "Invoiced", "advisor", "Check out"},
      {"closed", "Checked out", "advisor", ""},
  };
  return all;
}

const Stage* stageFor(const QString& key) {
  for (const Stage& s : stages())
    if (s.key == key) return &s;
  return nullptr;
}

int stageIndex(const QString& key) {
  const Stage* s = stageFor(key);
  // The position comes from the pointer's distance to the list's start, and an unknown key gives
  // 0, the same as "writeup".
  return s ? int(s - stages().constData()) : 0;
}

QString stageLabel(const QString& key) {
  const Stage* s = stageFor(key);
  return s ? s->label : key;
}

QString stageOwner(const QString& key) {
  const Stage* s = stageFor(key);
  return s ? s->owner : QStringLiteral("advisor");
}

const QStringList& roleKeys() {
  static const QStringList keys{"manager", "advisor", "tech", "parts"};
  return keys;
}

const QStringList& modeKeys() {
  static const QStringList keys{"warranty", "shop", "both"};
  return keys;
}

// An archived job that is not closed is inactive but not locked. Only "closed" locks a job.
bool isActive(const Ticket& t) { return !t.archived && t.stage != QLatin1String("closed"); }

bool isLocked(const Ticket& t) { return t.stage == QLatin1String("closed"); }

bool needsAdvisor(const Ticket& t) {
  // Warranty-only jobs never need an advisor, and a name made only of spaces counts as none.
  return isActive(t) && !t.warrantyOnly && t.advisor.trimmed().isEmpty();
}

// A job without an advisor is open to any advisor or manager at any stage. Otherwise, a job past
// write-up with no assignee by id or name is open to the role owning its stage, so an unassigned
// "parts" job is open to parts users.
bool openToTake(const Ticket& t, const User& user) {
  if (!isActive(t) || t.warrantyOnly) return false;
  if (needsAdvisor(t)) return isAdvisorOrManager(user);
  if (t.stage != QLatin1String("writeup") && t.assignedId.isEmpty() && t.assignedTo.isEmpty())
    return user.role == stageOwner(t.stage);
  return false;
}

// A null user counts every active non-warranty job. An assigned id is checked first, and the
// assigned name only when no id is set.
bool isMine(const Ticket& t, const User* user) {
  if (!isActive(t) || t.warrantyOnly) return false;
  if (!user) return true;
  // A matching assignee decides; a different one leaves it to the role rules.
  if (!t.assignedId.isEmpty()) {
    if (t.assignedId == user->id) return true;
  } else if (!t.assignedTo.isEmpty() && t.assignedTo == user->name) {
    return true;
  }
  // A stored advisorId decides alone, and the advisor name is only the fallback when no id is
  // stored.
  if (isAdvisorOrManager(*user)) {
    if (t.advisorId == user->id) return true;
    if (!t.advisorId.isEmpty()) return false;
    return !t.advisor.isEmpty() && t.advisor == user->name;
  }
  // A tech's job shows only in the three tech stages, not while it is with parts or the advisor.
  if (user->role == QLatin1String("tech")) {
    const bool techs = t.techId == user->id ||
                       (t.techId.isEmpty() && !t.techUser.isEmpty() && t.techUser == user->name);
    return techs &&
           (t.stage == QLatin1String("dispatched") || t.stage == QLatin1String("inspecting") ||
            t.stage == QLatin1String("approved"));
  }
  return false;
}

void takeAsAdvisor(Ticket& t, const User& user, const QString& by) {
  t.advisor = user.name;
  t.advisorId = user.id;
  // Only a write-up job is also assigned to the advisor, the owner of that stage. Later stages
  // keep their assignee.
  if (t.stage == QLatin1String("writeup")) {
    t.assignedTo = user.name;
    t.assignedId = user.id;
  }
  // An empty by, or the user's own name, reads as a self-accept. Otherwise the note names who
  // assigned the job, and that person becomes its author.
  const QString text =
      !by.isEmpty() && by != user.name
          ? QStringLiteral("Assigned to ") + user.name + QStringLiteral(" by ") + by
          : QStringLiteral("Accepted by ") + user.name;
  t.chat.append(Msg{DateTime::now(), text, QStringLiteral("note"), by.isEmpty() ? user.name : by});
}

QStringList checkoutMissing(const Ticket& t, const Shop& shop) {
  QStringList missing;
  if (t.vehicle.trimmed().isEmpty()) missing << QStringLiteral("Vehicle (year, make, model)");
  if (t.customer.trimmed().isEmpty()) missing << QStringLiteral("Customer name");
  if (t.techUser.trimmed().isEmpty() && t.tech.trimmed().isEmpty())
    missing << QStringLiteral("Technician on the job");

  bool anyOpen = false;
  bool anyApproved = false;
  for (const Rec& r : t.recs) {
    if (r.status == QLatin1String("open")) anyOpen = true;
    if (r.status != QLatin1String("approved")) continue;
    anyApproved = true;
    // A job priced by its parts or its estimate alone never had labour time to ask for.
    if (!(r.hours > 0) && !(r.total(0) > 0)) missing << QStringLiteral("Labor time for ") + r.job;
    if (!r.noParts && r.parts.isEmpty() && !(r.partsPrice > 0))
      missing << QStringLiteral("Parts (or tap No parts) for ") + r.job;
    for (const Line& p : r.parts) {
      if (p.price > 0) continue;
      missing << QStringLiteral("Price for part ") + (p.partNo.isEmpty() ? p.desc : p.partNo) +
                     QStringLiteral(" on ") + r.job;
    }
  }
  if (anyOpen)
    missing << QStringLiteral("Customer answer (approve or decline) on every recommendation");
  if (anyApproved) {
    // A single estimate authorization covers every approved recommendation.
    const bool authorised = std::any_of(t.auths.begin(), t.auths.end(), [](const Auth& a) {
      return a.kind == QLatin1String("estimate");
    });
    if (!authorised)
      missing << QStringLiteral("Customer authorization for the approved work (Invoice tab)");
  }
  if (t.lines.isEmpty()) missing << QStringLiteral("Invoice lines");
  // Only labor lines with a quantity and no positive price count, so a zero-quantity labor line
  // passes.
  const bool unpricedLabor = std::any_of(t.lines.begin(), t.lines.end(), [](const Line& l) {
    return l.kind == QLatin1String("labor") && l.qty > 0 && !(l.price > 0);
  });
  if (unpricedLabor)
    missing << QStringLiteral("Labor rate (the manager sets the default in Shop settings)");
  // A zero or unset invoice number counts as missing.
  if (!t.invoiceNo) missing << QStringLiteral("Invoice number");
  // A credit is money owed to the customer: there is nothing to pay.
  if (!t.paid && !(totals(t, shop).total < 0))
    missing << QStringLiteral("Payment (mark the invoice paid)");
  return missing;
}

// Any mode other than "warranty" shows the shop side, so "both" and unknown modes show both sides.
bool showShop(const Shop& shop) { return shop.mode != QLatin1String("warranty"); }

bool showWarranty(const Shop& shop) { return shop.mode != QLatin1String("shop"); }
