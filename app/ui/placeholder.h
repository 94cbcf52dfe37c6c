#pragma once

// A page whose feature is not in this version yet: a title, an icon and a line saying so.

#include "app/ui/ui.h"

class PlaceholderPage : public Page {
  Q_OBJECT
 public:
  PlaceholderPage(const QString& title, char32_t icon, const QString& text,
                  QWidget* parent = nullptr);
};
