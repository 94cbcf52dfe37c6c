#include "app/workspace/sheet.h"

#include <QLabel>
#include <QShowEvent>
#include <QTimer>

Sheet::Sheet(const QWidget* context, const QString& objectName, const QString& title,
             double heightShare)
    : AppDialog(context, objectName, title, true), heightShare_(heightShare) {
  if (title.isEmpty())
    if (auto* t = findChild<QLabel*>(QStringLiteral("dialogTitle"))) t->hide();
}

void Sheet::showEvent(QShowEvent* e) {
  AppDialog::showEvent(e);
  place();
  // Once more after the first layout pass has settled the height.
  QTimer::singleShot(0, this, &Sheet::place);
}

void Sheet::place() {
  QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
  if (!window) return;
  const QRect area = window->geometry();
  const int width = qMin(area.width(), 720);
  int height = sizeHint().height();
  if (heightShare_ > 0) height = int(area.height() * heightShare_);
  height = qMin(height, area.height());
  resize(width, height);
  move(area.x() + (area.width() - width) / 2, area.y() + area.height() - height);
}
