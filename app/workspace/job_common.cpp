#include "app/workspace/job_common.h"

#include <QPainter>
#include <QResizeEvent>

#include "app/records/data.h"
#include "app/shell/theme.h"
#include "app/shell/ui.h"

Ticket* findJob(const QString& id) {
  for (Ticket& t : AppData::i().tickets)
    if (t.id == id) return &t;
  return nullptr;
}

QString jobGoneText() {
  return QStringLiteral("This job is no longer on this device, so nothing was changed.");
}

QColor meaning::textOn(const QColor& background) {
  return background == kGreen || background == kYellow ? QColor(Qt::black) : QColor(Qt::white);
}

// ---- Backdrop ----

Backdrop::Backdrop(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("backdrop")); }

void Backdrop::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  picture_ = QPixmap();  // drawn again for the new size at the next paint
}

void Backdrop::paintEvent(QPaintEvent*) {
  if (picture_.isNull() && width() > 0 && height() > 0) picture_ = backdropPicture(size());
  QPainter p(this);
  p.setOpacity(0.10);
  p.drawPixmap(rect(), picture_);
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
  return QSize(fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const QRect r = contentsRect();
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}
