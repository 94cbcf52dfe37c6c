#pragma once

// Job workflow rules: stages, who may take a job, whose list it is on, check-out and modes.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

// One workflow stage: its key, its label, the role that owns it and the text of the button that
// moves a job on (empty for the last stage).
struct Stage {
  QString key;
  QString label;
  QString owner;
  QString button;
};

// The eight stages in workflow order, "writeup" to "closed".
const QList<Stage>& stages();
// The stage with that key, or null for a key outside the table.
const Stage* stageFor(const QString& key);
// Position in the stage list (0..7); a key outside the table counts as 0.
int stageIndex(const QString& key);
// The label of a stage, or the key itself when it is outside the table.
QString stageLabel(const QString& key);
// The owner role of a stage; "advisor" for a key outside the table.
QString stageOwner(const QString& key);

// The role keys ("manager", "advisor", "tech", "parts") and the shop modes ("warranty", "shop",
// "both"), in display order.
const QStringList& roleKeys();
const QStringList& modeKeys();

bool isActive(const Ticket& t);
bool isLocked(const Ticket& t);
bool needsAdvisor(const Ticket& t);
bool openToTake(const Ticket& t, const User& user);
bool isMine(const Ticket& t, const User* user);
void takeAsAdvisor(Ticket& t, const User& user, const QString& by = {});
// What is still missing before check-out; the shop's rates and taxes tell a credit apart.
QStringList checkoutMissing(const Ticket& t, const Shop& shop);
bool showShop(const Shop& shop);
bool showWarranty(const Shop& shop);
