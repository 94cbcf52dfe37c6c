#pragma once

// Job workflow rules: stages, who may take a job, whose list it is on, check-out and modes.

#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

bool isActive(const Ticket& t);
bool isLocked(const Ticket& t);
bool needsAdvisor(const Ticket& t);
bool openToTake(const Ticket& t, const User& user);
bool isMine(const Ticket& t, const User* user);
void takeAsAdvisor(Ticket& t, const User& user, const QString& by = {});
QStringList checkoutMissing(const Ticket& t);
bool showShop(const Shop& shop);
bool showWarranty(const Shop& shop);
