#include "app/shop_tools/date_grid.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/records/datetime.h"
#include "app/ui/accessibility.h"
#include "app/ui/choice_keys.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"

namespace {

const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr int kCells = 6 * 7;

QDate today() {
  const DateTime now = DateTime::now();
  return QDate(now.year, now.month, now.day);
}

// One day of the grid: its number, filled in violet while chosen, today's with a dot under it (an
// outline would read as the focus ring). A button with no date (before the month's first day or
// after its last) is hidden and keeps its place.
class DayButton : public DateCellButton {
 public:
  explicit DayButton(QWidget* parent) : DateCellButton(parent) {
    setMinimumSize(36, 28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QSizePolicy keep = sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    setSizePolicy(keep);
  }
  QSize sizeHint() const override { return {44, 32}; }

  QDate date;
  bool isToday = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    if (isChecked())
      p.fillPath(shape, theme::kPrimary);
    else if (underMouse() && isEnabled())
      p.fillPath(shape, theme::kContainerHigh);
    p.setFont(theme::font(14, isChecked() || isToday ? 800 : 500));
    p.setPen(isChecked() ? theme::kOnPrimary : !isEnabled() ? theme::kOutline : theme::kOnSurface);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (isToday) {
      const qreal below = (rect().height() + p.fontMetrics().ascent()) / 2.0 + 3;
      p.setPen(Qt::NoPen);
      p.setBrush(isChecked() ? theme::kOnPrimary : theme::kSecondary);
      p.drawEllipse(QPointF(rect().center().x() + 0.5, qMin(below, box.bottom() - 3)), 2, 2);
    }
    drawFocusRing(p, this, box, 10);
  }
};

}  // namespace

DateCellButton::DateCellButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
}

void DateCellButton::setKeys(std::function<void(int key, bool shift)> keys, bool withShift) {
  keys_ = std::move(keys);
  withShift_ = withShift;
  setProperty("ownArrowKeys", true);
}

void DateCellButton::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const Qt::KeyboardModifiers free =
          withShift_ ? Qt::KeypadModifier | Qt::ShiftModifier : Qt::KeypadModifier;
      if (keys_ && !(e->modifiers() & ~free)) {
        e->accept();
        keys_(e->key(), e->modifiers() & Qt::ShiftModifier);
        return;
      }
      break;
    }
    default:
      break;
  }
  QAbstractButton::keyPressEvent(e);
}

void DateCellButton::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  update();
}

void DateCellButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  update();
}

QToolButton* dateStepButton(char32_t icon, const QString& objectName, const QString& said,
                            QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(objectName);
  b->setIcon(theme::icon(icon));
  b->setIconSize(QSize(24, 24));
  b->setToolTip(said);
  b->setAccessibleName(said);  // an icon alone names nothing to a screen reader
  return b;
}

QString DateGrid::dayName(QDate d) {
  return QStringLiteral("%1 %2/%3/%4")
      .arg(QString::fromLatin1(kWeekdays[d.dayOfWeek() - 1]))
      .arg(d.month())
      .arg(d.day())
      .arg(d.year());
}

DateGrid::DateGrid(QDate selected, QDate first, QDate last, QWidget* parent)
    : QWidget(parent), first_(first), last_(std::max(first, last)) {
  setObjectName(QStringLiteral("dateCalendar"));
  setAccessibleName(QStringLiteral("Calendar"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);

  auto* nav = new QWidget(this);
  nav->setObjectName(QStringLiteral("monthBar"));
  nav->setAttribute(Qt::WA_StyledBackground);
  nav->setStyleSheet(QStringLiteral("QWidget#monthBar { background: %1; border-radius: 12px; }")
                         .arg(theme::css(theme::kContainerHigh)));
  auto* bar = new QHBoxLayout(nav);
  bar->setContentsMargins(4, 2, 4, 2);
  prev_ = dateStepButton(icons::kChevronLeft, QStringLiteral("prevMonth"),
                         QStringLiteral("Previous month"), nav);
  next_ = dateStepButton(icons::kChevronRight, QStringLiteral("nextMonth"),
                         QStringLiteral("Next month"), nav);
  title_ = makeLabel(QString(), 15, 700, false, nav);
  title_->setObjectName(QStringLiteral("monthShown"));
  title_->setAlignment(Qt::AlignCenter);
  bar->addWidget(prev_);
  bar->addWidget(title_, 1);
  bar->addWidget(next_);
  col->addWidget(nav);
  connect(prev_, &QToolButton::clicked, this, [this] { stepMonth(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { stepMonth(1); });

  auto* days = new QWidget(this);
  days->setObjectName(QStringLiteral("monthDays"));
  nameChoiceBox(days, QStringLiteral("Day"));
  auto* grid = new QGridLayout(days);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  for (int c = 0; c < 7; ++c) {
    QLabel* head = makeLabel(QString::fromLatin1(kWeekdays[c]), 12, 600, true, days);
    head->setAlignment(Qt::AlignCenter);
    if (c >= 5)
      head->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::kSecondary)));
    grid->addWidget(head, 0, c);
  }
  auto* choice = new QButtonGroup(this);  // read as one choice among the days
  for (int i = 0; i < kCells; ++i) {
    auto* cell = new DayButton(days);
    choice->addButton(cell);
    cell->setObjectName(QStringLiteral("dateCell"));
    cell->setKeys([this](int key, bool shift) { moveBy(key, shift); }, true);
    connect(cell, &QAbstractButton::clicked, this, [this, cell] { pressed(cell->date); });
    cells_.append(cell);
    grid->addWidget(cell, 1 + i / 7, i % 7);
  }
  col->addWidget(days, 1);

  selected_ = std::clamp(selected.isValid() ? selected : today(), first_, last_);
  showMonth(selected_);
}

void DateGrid::setSelectedDate(QDate d) {
  if (!d.isValid()) return;
  d = std::clamp(d, first_, last_);
  if (d == selected_) return;
  selected_ = d;
  showMonth(d);
  Q_EMIT selectionChanged();
}

void DateGrid::showMonth(QDate anyDay) {
  month_ = QDate(anyDay.year(), anyDay.month(), 1);
  title_->setText(QLocale(QLocale::English).standaloneMonthName(month_.month()) + QLatin1Char(' ') +
                  QString::number(month_.year()));
  prev_->setEnabled(month_ > first_);
  next_->setEnabled(month_.addMonths(1) <= last_);
  const int offset = month_.dayOfWeek() - 1;
  const QDate now = today();
  for (int i = 0; i < kCells; ++i) {
    auto* cell = static_cast<DayButton*>(cells_[i]);
    const int day = i - offset + 1;
    if (day < 1 || day > month_.daysInMonth()) {
      cell->date = QDate();
      cell->setFocusPolicy(Qt::NoFocus);
      cell->hide();
      continue;
    }
    const QDate d = month_.addDays(day - 1);
    cell->date = d;
    cell->isToday = d == now;
    cell->setText(QString::number(day));
    cell->setAccessibleName(dayName(d) + (d == now ? QStringLiteral(", today") : QString()));
    cell->setEnabled(d >= first_ && d <= last_);
    cell->setChecked(d == selected_);
    // The chosen day is the grid's one Tab stop; the arrows reach the others.
    cell->setFocusPolicy(d == selected_ ? Qt::StrongFocus : Qt::NoFocus);
    cell->show();
    cell->update();
  }
}

void DateGrid::showMonthOf(QDate anyDay) {
  if (!anyDay.isValid()) return;
  const QDate from(first_.year(), first_.month(), 1);
  showMonth(std::clamp(QDate(anyDay.year(), anyDay.month(), 1), from, last_));
}

// From the month shown, which is the chosen day's unless a refused typed date showed another.
void DateGrid::stepMonth(int months) {
  const QDate to = month_.addMonths(months);
  choose(QDate(to.year(), to.month(), std::min(selected_.day(), to.daysInMonth())));
}

void DateGrid::moveBy(int key, bool shift) {
  const QDate d = selected_;
  switch (key) {
    case Qt::Key_Left:
      return choose(d.addDays(-1));
    case Qt::Key_Right:
      return choose(d.addDays(1));
    case Qt::Key_Up:
      return choose(d.addDays(-7));
    case Qt::Key_Down:
      return choose(d.addDays(7));
    case Qt::Key_PageUp:
      return choose(shift ? d.addYears(-1) : d.addMonths(-1));
    case Qt::Key_PageDown:
      return choose(shift ? d.addYears(1) : d.addMonths(1));
    case Qt::Key_Home:
      return choose(QDate(d.year(), d.month(), 1));
    default:  // End
      return choose(QDate(d.year(), d.month(), d.daysInMonth()));
  }
}

void DateGrid::pressed(QDate d) {
  if (!d.isValid()) return;
  if (d != selected_) return choose(d);
  // The chosen day pressed again (a second click, Return or Space on it) picks it.
  Q_EMIT activated(d);
}

// From a day that has the focus, the focus goes to the chosen day and a screen reader hears it;
// from the mouse or the month buttons only the choice moves.
void DateGrid::choose(QDate to) {
  to = std::clamp(to, first_, last_);
  if (to == selected_) return;
  const bool fromDay = std::any_of(cells_.cbegin(), cells_.cend(),
                                   [](const QAbstractButton* c) { return c->hasFocus(); });
  if (!fromDay) return setSelectedDate(to);
  QPointer<DateGrid> self = this;
  chooseKeepingFocus(
      [self, to] {
        if (self) self->setSelectedDate(to);
      },
      [self, to]() -> QWidget* { return self ? self->cellFor(to) : nullptr; });
}

QAbstractButton* DateGrid::cellFor(QDate d) const {
  for (QAbstractButton* c : cells_)
    if (static_cast<const DayButton*>(c)->date == d && c->isVisibleTo(this)) return c;
  return nullptr;
}
