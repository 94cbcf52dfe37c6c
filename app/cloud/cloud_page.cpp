#include "app/cloud/cloud_page.h"

#include "app/shell/theme.h"

CloudPage::CloudPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Shop account"), icons::kCloud,
                      QStringLiteral("Shop accounts are coming: sign-in and a shared team list "
                                     "arrive with the next version."),
                      parent) {
  setObjectName(QStringLiteral("cloudPage"));
}
