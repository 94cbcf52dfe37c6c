#include "app/ui/lazy_grid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// A card's height at a width, as a layout would give it.
int heightAt(const QWidget* w, int width) {
  int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
  if (h < 0) h = w->sizeHint().height();
  return qBound(w->minimumHeight(), h, w->maximumHeight());
}

// Heights of the first rows measured at a width give the height counted for the rest: the middle
// one, so one very tall or short card does not set it.
constexpr qsizetype kSamples = 31;

}  // namespace

LazyGrid::LazyGrid(qsizetype count, Factory make, QWidget* parent, int hSpacing, int vSpacing)
    : QWidget(parent),
      count_(qMax<qsizetype>(count, 0)),
      make_(std::move(make)),
      hSpace_(hSpacing),
      vSpace_(vSpacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  measureFirst();
}

void LazyGrid::measureFirst() {
  // The first card that exists gives the pitch the grid starts from, so its first height is
  // already about right; the rows are measured again at their real width once the grid has one.
  for (qsizetype i = 0; i < qMin<qsizetype>(count_, 8) && pitch_ == 0; ++i) {
    QWidget* w = make_(i, this);
    built_.insert(i, w);
    if (!w) continue;
    w->ensurePolished();
    pitch_ = heightAt(w, w->sizeHint().width());
  }
}

namespace {

// Hides a card and deletes it later (it may be inside an event still being handled). A card that
// holds the keyboard's focus gives it up first: hidden with it, the focus would go on to the next
// control in the chain and the scroll area would pull the view to that one.
void letGo(QWidget* w) {
  if (QWidget* f = QApplication::focusWidget(); f && (f == w || w->isAncestorOf(f)))
    f->clearFocus();
  w->hide();
  w->deleteLater();
}

}  // namespace

void LazyGrid::dropCards() {
  for (QWidget* w : std::as_const(built_)) {
    if (w) letGo(w);
  }
  built_.clear();
}

void LazyGrid::reset(qsizetype count) {
  dropCards();
  count_ = qMax<qsizetype>(count, 0);
  // The heights already measured stay as the best guess for their rows until those are made.
  rowHeights_.resize(rows(), -1);
  topsValid_ = false;
  if (pitch_ == 0) {
    measureFirst();
    measuredAt_ = -1;
  }
  updateGeometry();
  if (area_) QCoreApplication::postEvent(area_, new QEvent(QEvent::LayoutRequest));
  arrange();
}

void LazyGrid::setColumnRule(std::function<int(int)> columnsForWidth) {
  columns_ = std::move(columnsForWidth);
  updateGeometry();
  arrangeLater();
}

int LazyGrid::columnsFor(int width) const { return columns_ ? qMax(1, columns_(width)) : 1; }

int LazyGrid::cellWidth(int width, int columns) const {
  return qMax(0, (width - hSpace_ * (columns - 1)) / columns);
}

qsizetype LazyGrid::rows() const { return (count_ + measuredCols_ - 1) / measuredCols_; }

const QList<qint64>& LazyGrid::tops() const {
  const qsizetype n = rows();
  if (topsValid_ && tops_.size() == n + 1) return tops_;
  tops_.resize(n + 1);
  qint64 y = 0;
  for (qsizetype r = 0; r < n; ++r) {
    tops_[r] = y;
    const int h = rowHeights_.value(r, -1);
    y += (h >= 0 ? h : pitch_) + vSpace_;
  }
  tops_[n] = y;
  topsValid_ = true;
  return tops_;
}

int LazyGrid::rowAt(int y) const {
  const QList<qint64>& t = tops();
  const auto after = std::upper_bound(t.cbegin(), t.cend() - 1, qint64(y));
  return int(
      std::clamp<qsizetype>((after - t.cbegin()) - 1, 0, std::max<qsizetype>(0, rows() - 1)));
}

int LazyGrid::rowTop(qsizetype index) const {
  const qsizetype row = std::clamp<qsizetype>(index / measuredCols_, 0, rows());
  return int(std::min<qint64>(tops().at(row), QWIDGETSIZE_MAX));
}

qsizetype LazyGrid::indexAt(int y) const { return qsizetype(rowAt(y)) * measuredCols_; }

int LazyGrid::heightForWidth(int width) const {
  const int cols = columnsFor(width);
  const qsizetype n = (count_ + cols - 1) / cols;
  if (n == 0) return 0;
  qint64 h = 0;
  if (cols == measuredCols_ && cellWidth(width, cols) == measuredAt_)
    h = tops().last() - vSpace_;
  else if (pitch_ > 0)
    h = n * (pitch_ + vSpace_) - vSpace_;
  return int(std::clamp<qint64>(h, 0, QWIDGETSIZE_MAX));
}

QSize LazyGrid::sizeHint() const { return {0, heightForWidth(width())}; }

// Layouts that place the grid ask its height for their width; it has no other minimum.
QSize LazyGrid::minimumSizeHint() const { return {0, 0}; }

void LazyGrid::attach() {
  QScrollArea* found = nullptr;
  for (QWidget* p = parentWidget(); p && !found; p = p->parentWidget())
    found = qobject_cast<QScrollArea*>(p);
  if (found == area_) return;
  if (area_) {
    disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
    area_->viewport()->removeEventFilter(this);
  }
  area_ = found;
  if (!area_) return;
  // Scrolling builds the cards before the newly shown part is painted.
  connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
  connect(area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { arrangeLater(); });
  area_->viewport()->installEventFilter(this);
}

QRect LazyGrid::wanted() const {
  if (!isVisible() || width() <= 0) return {};
  const QRect whole(0, 0, width(), heightForWidth(width()));
  if (!area_ || !area_->viewport()->isAncestorOf(this)) return whole;
  const QWidget* viewport = area_->viewport();
  const QRect shown(mapFrom(viewport, QPoint(0, 0)), viewport->size());
  const int margin = viewport->height() / 2;
  return shown.adjusted(0, -margin, 0, margin) & whole;
}

std::pair<qsizetype, qsizetype> LazyGrid::wantedCards(int columns) const {
  const QRect area = wanted();
  if (area.isEmpty() || rows() == 0) return {0, 0};
  return {qsizetype(rowAt(area.top())) * columns,
          qMin(count_, qsizetype(rowAt(area.bottom()) + 1) * columns)};
}

bool LazyGrid::measureRow(qsizetype row, int cellW) {
  int h = -1;
  const qsizetype end = qMin(count_, (row + 1) * measuredCols_);
  for (qsizetype i = row * measuredCols_; i < end; ++i)
    if (const QWidget* w = built_.value(i)) h = qMax(h, heightAt(w, cellW));
  // A row whose cards are all gone keeps the height it had (or the pitch): its place stays.
  if (h < 0 || row >= rowHeights_.size() || rowHeights_[row] == h) return false;
  if (rowHeights_[row] < 0 && samples_.size() < kSamples) {
    samples_.insert(std::lower_bound(samples_.begin(), samples_.end(), h), h);
    pitch_ = samples_.at(samples_.size() / 2);
  }
  rowHeights_[row] = h;
  topsValid_ = false;
  return true;
}

void LazyGrid::arrange() {
  if (arranging_) return;
  arranging_ = true;
  pending_ = false;
  const int oldHeight = heightForWidth(width());
  const int cellW = cellWidth(width(), columnsFor(width()));

  // The card at the top of the view stays where it is seen while rows above it change height.
  qsizetype anchor = -1;
  qint64 into = 0;
  if (area_ && isVisible() && area_->viewport()->isAncestorOf(this) && rows() > 0) {
    const int top = mapFrom(area_->viewport(), QPoint(0, 0)).y();
    if (top > 0 && top < tops().last()) {
      const int row = rowAt(top);
      anchor = qsizetype(row) * measuredCols_;
      into = top - tops().at(row);
    }
  }

  if (cellW > 0 && (cellW != measuredAt_ || columnsFor(width()) != measuredCols_)) {
    // A new width: heights that depend on it are measured again.
    measuredAt_ = cellW;
    measuredCols_ = columnsFor(width());
    rowHeights_.fill(-1, rows());
    samples_.clear();
    topsValid_ = false;
    remeasure_ = true;
  }
  const int cols = measuredCols_;
  if (remeasure_) {
    remeasure_ = false;
    QList<qsizetype> made;
    for (auto it = built_.cbegin(); it != built_.cend(); ++it)
      if (it.key() % cols == 0) made.append(it.key() / cols);
    for (qsizetype row : std::as_const(made)) measureRow(row, cellW);
  }
  auto keepAnchor = [&] {
    if (anchor < 0 || !area_) return;
    const qint64 want = tops().at(qMin(anchor / measuredCols_, rows())) + into;
    const int now = mapFrom(area_->viewport(), QPoint(0, 0)).y();
    QScrollBar* bar = area_->verticalScrollBar();
    if (want != now) bar->setValue(bar->value() + int(want - now));
  };
  keepAnchor();

  // Cards measured taller or shorter than counted move the rows below them; a few rounds settle
  // which are seen.
  bool settled = false;
  for (int round = 0; round < 8 && !settled; ++round) {
    const auto [first, last] = wantedCards(cols);
    for (auto it = built_.begin(); it != built_.end();) {
      if (it.key() >= first && it.key() < last) {
        ++it;
        continue;
      }
      if (QWidget* w = it.value()) letGo(w);
      it = built_.erase(it);
    }
    QList<qsizetype> made;
    for (qsizetype i = first; i < last; ++i) {
      if (built_.contains(i)) continue;
      QWidget* w = make_(i, this);
      built_.insert(i, w);
      if (w) w->ensurePolished();
      const qsizetype row = i / cols;
      if (made.isEmpty() || made.last() != row) made.append(row);
    }
    settled = true;
    for (qsizetype row : std::as_const(made))
      if (measureRow(row, cellW)) settled = false;
    if (!settled) keepAnchor();
  }
  const QList<qint64>& t = tops();
  for (auto it = built_.cbegin(); it != built_.cend(); ++it) {
    QWidget* w = it.value();
    if (!w) continue;
    const qsizetype row = it.key() / cols;
    const int col = int(it.key() % cols);
    const int y = int(std::min<qint64>(t.at(row), QWIDGETSIZE_MAX));
    const int h = int(std::min<qint64>(t.at(row + 1) - t.at(row) - vSpace_, heightAt(w, cellW)));
    w->setGeometry(col * (cellW + hSpace_), y, cellW, qMax(0, h));
    if (isVisible() && w->isHidden()) w->show();
  }
  arranging_ = false;
  if (!settled) arrangeLater();
  if (heightForWidth(width()) != oldHeight) {
    updateGeometry();
    // The scroll area is not always reached by a change this deep in its page.
    if (area_) QCoreApplication::postEvent(area_, new QEvent(QEvent::LayoutRequest));
  }
}

void LazyGrid::arrangeLater() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (pending_) arrange();
      },
      Qt::QueuedConnection);
}

bool LazyGrid::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange) attach();
  // A card whose size hint changed (its text did) is measured again.
  if (e->type() == QEvent::LayoutRequest && !built_.isEmpty()) {
    remeasure_ = true;
    arrangeLater();
  }
  return QWidget::event(e);
}

bool LazyGrid::eventFilter(QObject* watched, QEvent* e) {
  // The type first: a scroll area being torn down still sends its viewport other events, and
  // area_ must not be read then.
  if (e->type() == QEvent::Resize && area_ && watched == area_->viewport()) arrangeLater();
  return QWidget::eventFilter(watched, e);
}

void LazyGrid::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  arrange();
}

void LazyGrid::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  arrange();
}

void LazyGrid::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  attach();
  arrange();
}

void LazyGrid::paintEvent(QPaintEvent*) {
  // The grid also moves when something above it in the page changes size; a paint of a part
  // with cards missing catches that.
  const auto [first, last] = wantedCards(measuredCols_);
  if (first < last && (!built_.contains(first) || !built_.contains(last - 1))) arrangeLater();
}
