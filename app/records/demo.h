#pragma once

// Sample jobs a shop can add to try the workflow, and the test whether any are present.

#include <QList>
#include <optional>

#include "app/records/model.h"

class AppData;

// Three new demo jobs (waiting for an advisor, mid-inspection, ready for the customer call),
// in the order they go at the front of the job list. Times come from DateTime::now().
QList<Ticket> demoTickets(const std::optional<User>& me, const QList<User>& users);
// True when any job of the store is a demo job, archived or not.
bool hasDemo(const AppData& store);
bool hasDemo(const QList<Ticket>& tickets);
