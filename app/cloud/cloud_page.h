#pragma once

// The cloud account and team page. Shop accounts are not in this version: the page says so.

#include "app/shell/placeholder.h"

class CloudPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CloudPage(QWidget* parent = nullptr);
};
