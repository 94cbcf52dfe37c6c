/*
 * Turns a job's warranty story into an anonymous learning case and sends it once for each distinct
 * fix. The fix and codes come from the inputs, and a key made from both is checked against the
 * job's sharedKey and against sends already under way. The case carries the split vehicle, the
 * labels of the checked test chips and the sentences of the failure. After a stored upload the key
 * is written back to the job and saved, so the same fix is not sent again. A notice is shown on
 * the first share.
 */
#include "app/workspace/warranty_share.h"

#include <QSet>

#include "app/records/data.h"
#include "app/services/fix_sharing.h"
#include "app/story/learning.h"
#include "app/story/story.h"
#include "app/ui/ui.h"
#include "app/workspace/tell_it_card.h"

const QString kShareNotice = QStringLiteral(
    "This fix was shared anonymously (no customer info, VIN or plate) to help Stavenor learn. You "
    "can turn this off in Shop settings.");

// Each key is a value that w.checks may hold, and its label goes into the case's findings. This
// list's order sets the findings' order.
const QList<TestChip>& testChips() {
  static const QList<TestChip> chips = {
      {"concern", "Verified concern"},         {"scan", "Full scan"},
      {"tsb", "Checked TSBs / updates"},       {"swupdate", "Software update, no fix"},
      {"visual", "Visual, no outside damage"}, {"connector", "Connectors / terminals OK"},
      {"power", "Powers and grounds OK"},      {"network", "CAN lines / resistance OK"},
      {"wiring", "Wiring pinpoint OK"},        {"inputs", "Inputs / outputs OK"},
      {"nocomm", "Unit won't communicate"},    {"functional", "Functional test"},
      {"mechanical", "Mechanical inspection"},
  };
  return chips;
}

QCoro::Task<> shareFix(QPointer<QWidget> context, QString ticketId) {
  // Cases on their way now, so two overlapping starts (copy, then print) send one.
  static QSet<QString> sending;
  const Ticket* t = TellItCard::byId(ticketId)();
  if (!t) co_return;
  const WarrantyInput& w = t->w;
  const QString fix = learnFix(w);
  const QStringList codes = learnCodes(w.codes + QLatin1Char(' ') + w.qText);
  const QString key = learnKey(fix, codes);
  // Nothing is sent without a fix or codes, or when this exact fix was already shared for the job.
  if (fix.isEmpty() || codes.isEmpty() || key == w.sharedKey) co_return;
  const QString flight = ticketId + QLatin1Char('\n') + key;
  if (sending.contains(flight)) co_return;

  // A blank vehicle falls back to the year, make and model joined by spaces.
  const QString vehicle =
      !t->vehicle.trimmed().isEmpty()
          ? t->vehicle
          : (w.qYear + QLatin1Char(' ') + w.qMake + QLatin1Char(' ') + w.qModel).trimmed();
  const VehicleParts parts = splitVehicle(vehicle);
  LearnCase c;
  c.make = parts.make;
  c.model = parts.model;
  c.engine = parts.engine;
  c.year = parts.year;
  c.codes = codes;
  for (const TestChip& chip : testChips())
    if (w.checks.contains(chip.key)) c.findings << chip.label;
  c.found = warrantySentences(w.failure).join(QLatin1Char(' '));
  c.fix = fix;
  c.app = QStringLiteral("velmora");
  c.privateValues = privateValuesOf(*t);

  sending.insert(flight);
  const bool stored = co_await Learning::share(std::move(c));
  sending.remove(flight);
  if (!stored) co_return;
  // The job may have been replaced while the case was on its way.
  if (Ticket* now = TellItCard::byId(ticketId)()) {
    now->w.sharedKey = key;
    AppData::i().save();
  }
  if (context && Learning::firstShare()) showMessage(context, kShareNotice, 8000);
}
