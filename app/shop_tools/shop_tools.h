#pragma once

// The shop tools pages. This version opens them as pages that say they are coming; the
// callbacks are kept so the home page is wired as it will be.

#include <QCoro/QCoroTask>
#include <functional>

#include "app/records/model.h"
#include "app/shell/placeholder.h"

class CustomersPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CustomersPage(std::function<void(const Ticket&)> open, QWidget* parent = nullptr);

 private:
  std::function<void(const Ticket&)> open_;
};

class CalendarPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CalendarPage(std::function<QCoro::Task<>(Appt&)> start, QWidget* parent = nullptr);

 private:
  std::function<QCoro::Task<>(Appt&)> start_;
};

class ReportsPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit ReportsPage(QWidget* parent = nullptr);
};
