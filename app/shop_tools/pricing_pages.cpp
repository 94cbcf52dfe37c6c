/*
 * Both pages here are placeholders: each shows its title, an icon and a line saying the page is
 * coming, and sets the object name the page is found by.
 */
#include "app/shop_tools/pricing_pages.h"

#include "app/shell/theme.h"

CannedJobsPage::CannedJobsPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Canned jobs"), icons::kConstruction,
                      QStringLiteral("Canned jobs are coming."), parent) {
  setObjectName(QStringLiteral("cannedJobsPage"));
}

MatrixPage::MatrixPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Parts pricing matrix"), icons::kBarChart,
                      QStringLiteral("The parts pricing matrix is coming."), parent) {
  setObjectName(QStringLiteral("matrixPage"));
}
