#pragma once

// A modal sheet: a dialog that stands at the bottom of the window, as wide as fits, for menus
// and short tasks that belong to one screen element.

#include <QCoro/QCoroTask>
#include <QVariant>

#include "app/ui/ui.h"

class Sheet : public AppDialog {
  Q_OBJECT
 public:
  // `heightShare` above 0 makes the sheet that share of the window's height.
  Sheet(const QWidget* context, const QString& objectName, const QString& title,
        double heightShare = 0);

 protected:
  QRect cardRect(const QRect& room) const override;

 private:
  double heightShare_;
};
