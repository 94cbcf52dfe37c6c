#pragma once

// The shop settings page. This version holds the mode with its "Change" button; the other
// settings come later.

#include <QCoro/QCoroTask>
#include <functional>

#include "app/shell/ui.h"

class QLabel;

class ShopPage : public Page {
  Q_OBJECT
 public:
  explicit ShopPage(std::function<QCoro::Task<>()> changeMode, QWidget* parent = nullptr);

 private:
  QCoro::Task<> change();
  void showMode();
  std::function<QCoro::Task<>()> changeMode_;
  QLabel* mode_;
};
