/*
 * Places items left to right and wraps them onto new rows. Without a column rule each item keeps
 * its size hint, capped at the area's width; with one, the items of a row share its width equally.
 * doLayout serves both placing (setGeometry) and measuring (heightForWidth with testOnly), so the
 * height reported always matches the placement. setGeometry also passes that height on as the
 * parent widget's minimum height.
 */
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

void FlowLayout::setFillRows(bool on) {
  fillRows_ = on;
  invalidate();
}

// 0 means no rule, so items flow by their size hints; a rule that answers 0 or less is raised to
// one column.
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
    // Column widths come from the share of the row, so only the items' heights bound the minimum.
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
  // Filled rows: as few as the columns allow, the first ones holding one more when the items
  // do not divide evenly.
  int rows = 0, perRow = 0, longer = 0;
  if (fillRows_ && cols) {
    int shown = 0;
    for (const QLayoutItem* item : items_) shown += item->isEmpty() ? 0 : 1;
    // 7 shown items in 6 columns give rows 2, perRow 3, longer 1, so 4 then 3. With no shown
    // items, qMax keeps rows at 1 so the divisions below never divide by zero.
    rows = qMax(1, (shown + cols - 1) / cols);
    perRow = shown / rows;
    longer = shown % rows;
  }
  int row = 0;
  auto inRow = [&] { return fillRows_ && cols ? perRow + (row < longer ? 1 : 0) : cols; };
  // Width 500, gap 8, 4 cells: (500 - 24) / 4 = 119 each.
  auto cellWidthOf = [&](int n) { return n ? (area.width() - hSpace_ * (n - 1)) / n : 0; };
  int rowCols = inRow();
  int cellWidth = cellWidthOf(rowCols);
  int col = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const bool wrap = cols ? col == rowCols
                           : (x > area.x() &&
                              x + qMin(item->sizeHint().width(), area.width()) > area.right() + 1);
    if (wrap) {
      x = area.x();
      y += rowHeight + vSpace_;
      rowHeight = 0;
      col = 0;
      ++row;
      rowCols = inRow();
      cellWidth = cellWidthOf(rowCols);
    }
    int w = cols ? cellWidth : qMin(item->sizeHint().width(), area.width());
    int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    if (!testOnly) item->setGeometry(QRect(x, y, w, h));
    x += w + hSpace_;
    rowHeight = qMax(rowHeight, h);
    ++col;
  }
  // Measured from rect's top, with the top margin already in y and the bottom margin added.
  return y + rowHeight - rect.y() + m.bottom();
}
