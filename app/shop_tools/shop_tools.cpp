/*
 * The customers, appointments and reports pages, each shown as a placeholder: a title, an icon and
 * a line saying it is coming, under the page's object name. The customers and appointments pages
 * move the callbacks they are given into open_ and start_.
 */
#include "app/shop_tools/shop_tools.h"

#include "app/shell/theme.h"

CustomersPage::CustomersPage(std::function<void(const Ticket&)> open, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Customers"), icons::kPeople,
                      QStringLiteral("Customers, service due and declined work are coming."),
                      parent),
      open_(std::move(open)) {
  setObjectName(QStringLiteral("customersPage"));
}

CalendarPage::CalendarPage(std::function<QCoro::Task<>(Appt&)> start, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Appointments"), icons::kEvent,
                      QStringLiteral("Appointments are coming."), parent),
      start_(std::move(start)) {
  setObjectName(QStringLiteral("calendarPage"));
}

ReportsPage::ReportsPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Reports"), icons::kBarChart,
                      QStringLiteral("Reports are coming."), parent) {
  setObjectName(QStringLiteral("reportsPage"));
}
