#include "app/ui/lazy_grid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// A card's height at a width, as a layout would give it.
int heightAt(const QWidget* w, int width) {
  int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
  if (h < 0) h = w->sizeHint().height();
  return qBound(w->minimumHeight(), h, w->maximumHeight());
}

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
  // already about right; it is measured again at its real width once the grid has one.
  for (qsizetype i = 0; i < qMin<qsizetype>(count_, 8) && pitch_ == 0; ++i) {
    QWidget* w = make_(i, this);
    built_.insert(i, w);
    if (!w) continue;
    w->ensurePolished();
    pitch_ = heightAt(w, w->sizeHint().width());
  }
}

void LazyGrid::dropCards() {
  for (QWidget* w : std::as_const(built_)) {
    // Deleted later: the card may be inside an event that is still being handled.
    if (!w) continue;
    w->hide();
    w->deleteLater();
  }
  built_.clear();
}

void LazyGrid::reset(qsizetype count) {
  dropCards();
  count_ = qMax<qsizetype>(count, 0);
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

int LazyGrid::heightForWidth(int width) const {
  const int cols = columnsFor(width);
  const qsizetype rows = (count_ + cols - 1) / cols;
  if (rows == 0 || pitch_ <= 0) return 0;
  return int(qMin<qint64>(rows * (pitch_ + vSpace_) - vSpace_, QWIDGETSIZE_MAX));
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
  if (area.isEmpty() || pitch_ <= 0) return {0, 0};
  const int step = pitch_ + vSpace_;
  return {qsizetype(area.top() / step) * columns,
          qMin(count_, qsizetype(area.bottom() / step + 1) * columns)};
}

void LazyGrid::arrange() {
  if (arranging_) return;
  arranging_ = true;
  pending_ = false;
  const int oldPitch = pitch_;
  const int cols = columnsFor(width());
  const int cellW = cellWidth(width(), cols);
  if (cellW != measuredAt_ && cellW > 0) {
    // A new width: heights that depend on it are measured again.
    int tallest = 0;
    for (const QWidget* w : std::as_const(built_))
      if (w) tallest = qMax(tallest, heightAt(w, cellW));
    if (tallest > 0) {
      pitch_ = tallest;
      measuredAt_ = cellW;
    }
  }
  // A taller card than any before moves the rows below it; a few rounds settle which are seen.
  for (int round = 0; round < 4; ++round) {
    const auto [first, last] = wantedCards(cols);
    for (auto it = built_.begin(); it != built_.end();) {
      if (it.key() >= first && it.key() < last) {
        ++it;
        continue;
      }
      // Deleted later: the card may be inside an event that is still being handled.
      if (QWidget* w = it.value()) {
        w->hide();
        w->deleteLater();
      }
      it = built_.erase(it);
    }
    bool grew = false;
    for (qsizetype i = first; i < last; ++i) {
      if (built_.contains(i)) continue;
      QWidget* w = make_(i, this);
      built_.insert(i, w);
      if (!w) continue;
      w->ensurePolished();
      const int h = heightAt(w, cellW);
      if (h > pitch_) {
        pitch_ = h;
        grew = true;
      }
    }
    if (!grew) break;
  }
  for (auto it = built_.cbegin(); it != built_.cend(); ++it) {
    QWidget* w = it.value();
    if (!w) continue;
    const int row = int(it.key() / cols);
    const int col = int(it.key() % cols);
    w->setGeometry(col * (cellW + hSpace_), row * (pitch_ + vSpace_), cellW,
                   qMin(heightAt(w, cellW), pitch_));
    if (isVisible() && w->isHidden()) w->show();
  }
  arranging_ = false;
  if (pitch_ != oldPitch) {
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
  const auto [first, last] = wantedCards(columnsFor(width()));
  if (first < last && (!built_.contains(first) || !built_.contains(last - 1))) arrangeLater();
}
