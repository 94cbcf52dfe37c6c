#include "app/workspace/job_common.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include "app/records/data.h"
#include "app/shell/controls.h"
#include "app/shell/theme.h"
#include "app/shell/ui.h"

Ticket* findJob(const QString& id) { return AppData::i().job(id); }

QString jobGoneText() {
  return QStringLiteral("This job is no longer on this device, so nothing was changed.");
}

void addAnswers(AppDialog* d, const Answer& text, const Answer& filled) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const Answer* a : {&text, &filled}) {
    if (a->label.isEmpty()) continue;
    auto* b =
        makeButton(a->label, a == &text ? QStringLiteral("text") : QStringLiteral("filled"), 0, d);
    b->setObjectName(a->name);
    QObject::connect(b, &QPushButton::clicked, d, [d, value = a->value] {
      const QVariant answer = value ? value() : QVariant();
      if (answer.isValid())
        d->choose(answer);
      else
        d->reject();
    });
    row->addWidget(b);
  }
  d->content()->addLayout(row);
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
