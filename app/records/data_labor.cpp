/*
 * Touches, then refills the labor rate of, each job that is neither archived nor closed.
 */
#include "app/records/data.h"
#include "app/records/money.h"

void AppData::applyLaborRate() {
  for (Ticket& t : tickets)
    if (!t.archived && t.stage != QLatin1String("closed")) {
      touch(t.id);
      fillLaborRate(t, shop);
    }
}
