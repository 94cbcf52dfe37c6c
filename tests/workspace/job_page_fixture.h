#pragma once

// A job page over the home page of a root view, with an in-memory store and a fixed clock.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/records/datetime.h"
#include "app/records/workflow.h"
#include "app/workspace/job_common.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"

class JobPageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    clock = DateTime{2026, 3, 7, 16, 5, 0, 0};
    setNowForTests([this] { return clock; });
  }
  void TearDown() override {
    ShellTest::TearDown();
    setNowForTests({});
  }

  // A job at the front of the store (a vehicle and a customer, stage as given).
  Ticket& addJob(const QString& stage = QStringLiteral("writeup")) {
    Ticket t;
    t.vehicle = QStringLiteral("2019 Honda Civic");
    t.customer = QStringLiteral("Ada Lane");
    t.stage = stage;
    AppData::i().tickets.prepend(t);
    return AppData::i().tickets.first();
  }

  // Opens the job's page over the home page, as the home page's open action does.
  TicketPage* openJob(const QString& id, int width = 1280, bool isNew = false, int tab = 0) {
    if (!app) open(width, 800);
    auto* page = new TicketPage(*findJob(id), isNew, tab);
    app->pages()->push(page, [] {});
    QTest::qWait(1);
    return page;
  }

  QWidget* top() const { return app->pages()->top(); }

  template <typename T = QWidget>
  T* in(QWidget* w, const QString& name) const {
    return w ? w->findChild<T*>(name) : nullptr;
  }

  static void signIn(const QString& name, const QString& role) {
    AppData::i().me = user(name, role);
  }
  static void staff(std::initializer_list<std::pair<const char*, const char*>> people) {
    for (const auto& [name, role] : people) AppData::i().users << user(name, role);
  }

  DateTime clock;
};
