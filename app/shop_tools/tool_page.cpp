/*
 * Lays out a page body that scrolls one frameless column vertically, with an optional action
 * button floating over the bottom right corner. The constructor builds the body layout, scroll
 * area, content widget and column in that order. setAppBarBottom puts a widget above the scroll
 * area. Subclasses refill the column through clearColumn, which returns the same layout object
 * each time. The free helpers at the end format counts, joined labels and dates for the rows.
 */
#include "app/shop_tools/tool_page.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/controls.h"

ToolPage::ToolPage(const QString& title, const QString& objectName, QWidget* parent)
    : Page(title, parent) {
  setObjectName(objectName);
  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(body());
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(16, 8, 16, 96);
  column_->setSpacing(12);
  scroll_->setWidget(content_);
  outer->addWidget(scroll_);
}

void ToolPage::setAppBarBottom(QWidget* w) {
  w->setParent(body());
  // Index 0 is above the scroll area, so the widget stays fixed. The cast relies on the body
  // layout being the QVBoxLayout made in the constructor.
  static_cast<QVBoxLayout*>(body()->layout())->insertWidget(0, w);
}

QPushButton* ToolPage::addFloatingButton(const QString& text, char32_t icon,
                                         const QString& objectName) {
  // The parent is the page itself and the button is in no layout, so only resizeEvent places it.
  floating_ = makeButton(text, QStringLiteral("filled"), icon, this);
  floating_->setObjectName(objectName);
  floating_->setProperty("floating", true);
  floating_->setMinimumHeight(52);
  floating_->adjustSize();
  floating_->raise();
  return floating_;
}

void ToolPage::resizeEvent(QResizeEvent* e) {
  Page::resizeEvent(e);
  if (!floating_) return;
  // The column's bottom margin leaves room for it under the last row.
  floating_->adjustSize();
  // The button sits 24 px in from the right and bottom edges. For example, a 400×800 page with a
  // 120×52 button puts it at (256, 724).
  floating_->move(width() - floating_->width() - 24, height() - floating_->height() - 24);
  floating_->raise();
}

QVBoxLayout* ToolPage::clearColumn() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // deleteLater waits for the event loop, so a widget whose own signal started the refill is
      // not destroyed mid-call. hide takes it off screen at once.
      w->deleteLater();
    }
    delete item;
  }
  return column_;
}

QString countText(qint64 n, const QString& one, const QString& many) {
  // Only exactly 1 takes `one`, so 0 gives `many`. For example, countText(0, " visit", " visits")
  // gives "0 visits".
  return QString::number(n) + (n == 1 ? one : many);
}

QString joinParts(const QStringList& parts) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept.append(p);
  // For example, {"a", "", "b"} gives "a  ·  b". If every part is empty, the result is an empty
  // string.
  return kept.join(QStringLiteral("  ·  "));
}

QString dateText(const DateTime& d) {
  const DateTime l = d.toLocal();
  // The date is converted to local time first, so a time near midnight can show a different day
  // than its stored value.
  return QStringLiteral("%1/%2/%3").arg(l.month).arg(l.day).arg(l.year);
}
