/*
 * Places an AppDialog as a bottom sheet: the constructor hides an empty title and rounds only the
 * card's top corners, and cardRect sizes the card and pins it to the room's bottom edge, centred
 * across.
 */
#include "app/workspace/sheet.h"

#include <QFrame>
#include <QLabel>

#include "app/ui/theme.h"

Sheet::Sheet(const QWidget* context, const QString& objectName, const QString& title,
             double heightShare)
    : AppDialog(context, objectName, title, true), heightShare_(heightShare) {
  if (title.isEmpty())
    if (auto* t = findChild<QLabel*>(QStringLiteral("dialogTitle"))) t->hide();
  card()->setStyleSheet(
      QStringLiteral("QFrame#dialogCard { background: %1; border: 1px solid #3A3248; "
                     "border-bottom: none; border-top-left-radius: 16px; "
                     "border-top-right-radius: 16px; }")
          .arg(theme::css(theme::kContainer)));
}

QRect Sheet::cardRect(const QRect& room) const {
  const QRect inside = room.adjusted(0, 16, 0, 0);
  const int width = qMin(inside.width(), asked().width() > 0 ? asked().width() : 720);
  // Share first, then an asked height, then the card's own need; e.g. 0.5 of a 900-high room gives
  // 450, then capped at the room less its top 16.
  int height = heightShare_ > 0       ? int(room.height() * heightShare_)
               : asked().height() > 0 ? asked().height()
                                      : cardHeightFor(width);
  height = qMin(height, inside.height());
  return QRect(inside.x() + (inside.width() - width) / 2, inside.bottom() + 1 - height, width,
               height);
}
