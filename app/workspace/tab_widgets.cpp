/*
 * Maps grades and priorities to theme colours and draws the controls the tabs share. Chips take
 * their look from inline style sheets set through restyle, which skips a sheet that is identical.
 * Drop is a combo box whose rows are offset by first(): a reading has an extra leading "not
 * checked" row, so callers deal in entry indexes while the combo box holds rows, and paintEvent
 * draws the closed box itself. Spinner turns only while it is visible. syncText and scrollColumn
 * serve tabs that refresh from their data.
 */
#include "app/workspace/tab_widgets.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/theme.h"

namespace tabs {

QColor gradeColour(Grade g) {
  switch (g) {
    case Grade::good:
      return kGood;
    case Grade::soon:
      return kSoon;
    case Grade::now:
      return kNow;
    case Grade::none:
      break;
  }
  // Grade::none, and any value outside the enum, falls through to this colour.
  return kNoGrade;
}

QColor textOn(const QColor& ground) {
  // Equality is exact, so only these two constants get black text.
  return ground == kGood || ground == kSoon ? QColor(Qt::black) : QColor(Qt::white);
}

QColor priorityColour(const QString& priority) {
  // Matching is case-sensitive: "Now" or an empty priority gets green.
  if (priority == QLatin1String("now")) return kNow;
  if (priority == QLatin1String("soon")) return kSoon;
  return kGood;
}

QPushButton* chip(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  // A new chip starts unselected, with the outlined look.
  setChip(b, false);
  return b;
}

void setChip(QPushButton* chip, bool selected, const QColor& colour) {
  // The property lets code read the selection back; the look comes only from the sheet below.
  chip->setProperty("selected", selected);
  if (selected)
    restyle(chip, QStringLiteral("QPushButton { background: %1; color: %2; border: 1px "
                                 "solid %1; border-radius: 10px; padding: 6px 14px; }")
                      .arg(theme::css(colour), theme::css(textOn(colour))));
  else
    restyle(chip,
            QStringLiteral(
                "QPushButton { background: transparent; color: #F5F2FA; border: 1px solid #5A5070; "
                "border-radius: 10px; padding: 6px 14px; font-weight: 600; }"
                "QPushButton:hover { background: #1E1A28; }"));
}

// ---- Drop ----

Drop::Drop(const QString& label, const QStringList& entries, QWidget* parent, int maxListHeight,
           Kind kind)
    : QComboBox(parent), label_(label), kind_(kind) {
  setCursor(Qt::PointingHandCursor);
  setProperty("focusRadius", 10);
  setAccessibleName(label);
  // The "not checked" row goes before the entries, which shifts every entry down by one row.
  if (kind_ == Reading) addItem(label + QStringLiteral(": not checked"));
  addItems(entries);
  // For a reading this selects row 0, "not checked"; for a finding it selects -1, no row.
  setCurrentIndex(-1 + first());
  setMinimumHeight(kind_ == Reading ? 40 : 50);
  setMinimumContentsLength(6);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The row height is an estimate. With a 16 px font a row is 24 px, so the default 360 shows 15
  // items, and a small limit still shows at least 4.
  const int row = fontMetrics().height() + 8;
  setMaxVisibleItems(qMax(4, maxListHeight / row));
  // activated fires only on a user choice, and the row becomes an entry index: a reading's row 0
  // gives -1.
  connect(this, &QComboBox::activated, this, [this](int index) { Q_EMIT picked(index - first()); });
}

void Drop::showChoice(int index, const QColor& ground, const QColor& ink) {
  // Blocks the combo box's own change signals, so a choice set from code is not reported as an
  // edit.
  const QSignalBlocker block(this);
  // A reading with 3 entries has count 4, so index 2 maps to row 3 and is valid, while index 3
  // maps to row 4 and shows none.
  const bool valid = index >= 0 && index + first() < count();
  setCurrentIndex(valid ? index + first() : -1 + first());
  ground_ = ground;
  ink_ = ink;
  // The colours are used only in paintEvent, so a repaint is needed to show them.
  update();
}

// Below first() there is no entry: a reading's "not checked" row, or no row at all.
QString Drop::shownText() const { return currentIndex() < first() ? label_ : currentText(); }

void Drop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the 1.5 px outline from being clipped at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 10, 10);
  p.fillPath(path, ground_);
  if (hasFocus()) {
    p.setPen(QPen(theme::kFocus, 1.5));
    p.drawPath(path);
  } else if (ground_.alpha() == 255) {
    // A graded ground may be the colour of the box it sits on: a dark ring keeps it apart.
    p.setPen(QPen(QColor(8, 7, 11, 150), 1.5));
    p.drawPath(path);
  }
  const bool chosen = currentIndex() >= first();
  p.setPen(ink_);
  // The text stays clear of the 12 px on the left and of the arrow on the right.
  QRect text = rect().adjusted(12, 0, -30, 0);
  if (chosen && kind_ == Finding) {
    // The finding's label stays, small, above what was found.
    QColor faint = ink_;
    faint.setAlphaF(0.7);
    p.setPen(faint);
    p.setFont(theme::font(11, 600));
    // The label gets the upper half of the text area, less a 6 px top margin.
    const QRect top = text.adjusted(0, 6, 0, -text.height() / 2);
    p.drawText(top, Qt::AlignBottom | Qt::AlignLeft,
               p.fontMetrics().elidedText(label_, Qt::ElideRight, top.width()));
    p.setPen(ink_);
    // The chosen entry's text starts just under the label.
    text.setTop(top.bottom() + 1);
    text.setBottom(rect().bottom() - 6);
    p.setFont(theme::font(14, 800));
    p.drawText(text, Qt::AlignTop | Qt::AlignLeft,
               p.fontMetrics().elidedText(shownText(), Qt::ElideRight, text.width()));
  } else {
    // Unchosen, the label is drawn smaller and lighter than a chosen entry.
    p.setFont(chosen ? theme::font(16, 800) : theme::font(13, 600));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(shownText(), Qt::ElideRight, text.width()));
  }
  p.setPen(ink_);
  p.setFont(theme::iconFont(22));
  p.drawText(rect().adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
             theme::glyph(icons::kArrowDropDown));
}

// ---- Spinner ----

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("spinner"));
  setFixedSize(24, 24);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, [this] {
    // At 30° per 50 ms tick the arc makes a full turn every 12 ticks, that is every 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::kSecondary, 2.5, Qt::SolidLine, Qt::RoundCap));
  // QPainter angles are in sixteenths of a degree, and a negative start turns the arc clockwise.
  // The 90° gap left by the 270° sweep is what shows the turning.
  p.drawArc(QRectF(3, 3, 18, 18), -angle_ * 16, 270 * 16);
}

// The timer runs only while the spinner is shown, so a hidden spinner does not repaint.
void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

// ---- Helpers ----

void restyle(QWidget* w, const QString& css) {
  if (w->styleSheet() != css) w->setStyleSheet(css);
}

void syncText(QWidget* input, const QString& text) {
  // Only a QLineEdit or a QPlainTextEdit is handled; any other widget is left as it is.
  if (auto* line = qobject_cast<QLineEdit*>(input)) {
    if (line->text() == text) return;
    // The cursor is clamped to the new length: at position 10 with a new text of 4 characters, it
    // goes to 4.
    const int at = line->cursorPosition();
    line->setText(text);
    line->setCursorPosition(qMin(at, int(text.size())));
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(input)) {
    // The field shows CR LF and a lone CR as LF: a stored text with them is what it shows.
    QString shown = text;
    // CR LF is replaced first, since replacing lone CRs first would turn each CR LF into two line
    // breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (multi->toPlainText() == shown) return;
    // The stored text itself goes in, not the normalised copy.
    multi->setPlainText(text);
  }
}

QVBoxLayout* scrollColumn(QWidget* tab) {
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(tab);
  scroll->setObjectName(QStringLiteral("tabScroll"));
  // The inner column follows the viewport's width, and with the horizontal bar off, wide content
  // wraps instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget(scroll);
  inner->setObjectName(QStringLiteral("tabColumn"));
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(14);
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  return column;
}

}  // namespace tabs
