#pragma once

// The canned jobs and the parts-pricing matrix pages, opened from the shop settings. This version
// opens them as pages that say they are coming.

#include "app/shell/placeholder.h"

class CannedJobsPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CannedJobsPage(QWidget* parent = nullptr);
};

class MatrixPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit MatrixPage(QWidget* parent = nullptr);
};
