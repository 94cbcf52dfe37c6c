#include "app/ui/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace_(hSpacing), vSpace_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setColumnRule(std::function<int(int)> columnsForWidth) {
  columns_ = std::move(columnsForWidth);
  invalidate();
}

int FlowLayout::columnsFor(int width) const { return columns_ ? qMax(1, columns_(width)) : 0; }

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}
int FlowLayout::count() const { return items_.size(); }
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), true); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (columns_)
      size = size.expandedTo(QSize(0, item->minimumSize().height()));
    else
      size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const int needed = doLayout(rect, false);
  // Parent layouts (and a scroll area) size by minimum heights; keep ours at what the rows need
  // at this width, so a narrower window grows the page instead of clipping the items.
  if (QWidget* w = parentWidget(); w && w->minimumHeight() != needed) w->setMinimumHeight(needed);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  const int cols = columnsFor(area.width());
  const int cellWidth = cols ? (area.width() - hSpace_ * (cols - 1)) / cols : 0;
  int col = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    int w = cols ? cellWidth : qMin(item->sizeHint().width(), area.width());
    int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    const bool wrap = cols ? col == cols : (x > area.x() && x + w > area.right() + 1);
    if (wrap) {
      x = area.x();
      y += rowHeight + vSpace_;
      rowHeight = 0;
      col = 0;
    }
    if (!testOnly) item->setGeometry(QRect(x, y, w, h));
    x += w + hSpace_;
    rowHeight = qMax(rowHeight, h);
    ++col;
  }
  return y + rowHeight - rect.y() + m.bottom();
}
