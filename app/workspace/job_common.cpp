/*
 * Shared helpers of the job screens: the live job looked up by id, answer buttons wired into an
 * AppDialog, stage colours, a save that reports its failure, chip text colour, and a backdrop that
 * caches its picture until the next resize.
 */
#include "app/workspace/job_common.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"

Ticket* findJob(const QString& id) { return AppData::i().job(id); }

QString jobGoneText() {
  return QStringLiteral("This job is no longer on this device, so nothing was changed.");
}

void addAnswers(AppDialog* d, const Answer& text, const Answer& filled) {
  QHBoxLayout* row = d->actions();
  row->addStretch(1);
  // The text button comes first, then the filled one; an answer with an empty label gets no
  // button.
  for (const Answer* a : {&text, &filled}) {
    if (a->label.isEmpty()) continue;
    auto* b =
        makeButton(a->label, a == &text ? QStringLiteral("text") : QStringLiteral("filled"), 0, d);
    b->setObjectName(a->name);
    // The functions are copied into the lambda, so the buttons keep working after the Answer
    // arguments are gone.
    QObject::connect(b, &QPushButton::clicked, d, [d, value = a->value, ready = a->ready] {
      if (ready && !ready()) return;
      const QVariant answer = value ? value() : QVariant();
      // An answer with no value function, or one that returns an invalid QVariant, dismisses the
      // dialog.
      if (answer.isValid())
        d->choose(answer);
      else
        d->reject();
    });
    row->addWidget(b);
  }
}

QColor stageColor(const QString& stage) {
  const QColor lightViolet(0xB7, 0x9C, 0xFF);
  static const QHash<QString, QColor> colors{
      {"writeup", lightViolet},
      {"dispatched", QColor(0x60, 0xA5, 0xFA)},
      {"inspecting", QColor(0x60, 0xA5, 0xFA)},
      {"parts", QColor(0xFB, 0x92, 0x3C)},
      {"advisor", QColor(0xFA, 0xCC, 0x15)},
      {"approved", QColor(0x2D, 0xD4, 0xBF)},
      {"invoiced", QColor(0x22, 0xC5, 0x5E)},
      {"closed", QColor(0x8A, 0x80, 0xA0)},
  };
  // A stage not in the table, an empty one included, shows the writeup colour.
  return colors.value(stage, lightViolet);
}

QCoro::Task<bool> saveNowReporting(QWidget* widget) {
  // The widget may be destroyed during the save; the guarded pointer then turns null and the
  // message is skipped.
  QPointer<QWidget> context = widget;
  const QString error = co_await AppData::i().saveNow();
  // A store that cannot be written has the window's lasting banner; other failures (the cloud
  // push) get a short message.
  if (!error.isEmpty() && context && !AppData::i().saveFailing())
    showMessage(context, QStringLiteral("Not saved: ") + error);
  co_return error.isEmpty();
}

QColor meaning::textOn(const QColor& background) {
  // This is an exact colour comparison, so a shade close to green or yellow still gets white.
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
