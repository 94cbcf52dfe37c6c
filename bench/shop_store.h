#pragma once

// A shop's store for start-up measurements and for the tests of the real program: `count` jobs
// made from the demo jobs (each with its own id, customer and RO), the first `open` of them
// open and the rest checked out, a manager and a technician on the staff with the manager
// signed in, in shop mode.

#include <QList>
#include <QString>

#include "app/records/data.h"
#include "app/records/demo.h"
#include "platform/clients/sqlite_kv_store.h"

inline bool writeShopStore(const QString& path, int count, int open) {
  auto opened = SqliteKvStore::open(path);
  if (!opened.store) return false;
  AppData data;
  data.load(*opened.store);
  QList<User> staff{User("Ada Park", "manager"), User("Tia Moreno", "tech")};
  data.shop.mode = QStringLiteral("shop");
  while (data.tickets.size() < count) {
    for (Ticket t : demoTickets(staff[0], staff)) {
      const int n = int(data.tickets.size());
      if (n >= count) break;
      t.id = newId();
      t.demo = false;
      t.customer = QStringLiteral("Customer %1").arg(n);
      t.ro = QString::number(70000 + n);
      if (n >= open) t.stage = QStringLiteral("closed");
      data.tickets.append(t);
    }
  }
  data.users = staff;
  data.me = staff[0];  // signed in, as at every start after the first
  data.saveLocalOnly();
  return true;
}
