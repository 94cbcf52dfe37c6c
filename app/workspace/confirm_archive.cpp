#include "app/workspace/confirm_archive.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/controls.h"
#include "app/shell/ui.h"

QCoro::Task<std::optional<bool>> confirmArchive(QWidget* context, int count) {
  auto* d = new AppDialog(context, QStringLiteral("confirmArchive"),
                          count == 1 ? QStringLiteral("Delete this job?")
                                     : QStringLiteral("Delete %1 jobs?").arg(count),
                          true);
  auto* text = makeLabel(
      QStringLiteral("It leaves your job list, but nothing is lost: it is kept in History (box "
                     "icon on the home screen), searchable by VIN, RO or customer, and a manager "
                     "can restore it."),
      0, 400, true, d);
  text->setWordWrap(true);
  d->content()->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* keep = makeButton(QStringLiteral("Keep"), QStringLiteral("text"), 0, d);
  keep->setObjectName(QStringLiteral("keep"));
  auto* del = makeButton(QStringLiteral("Delete"), QStringLiteral("filled"), 0, d);
  del->setObjectName(QStringLiteral("delete"));
  row->addWidget(keep);
  row->addWidget(del);
  d->content()->addLayout(row);
  QObject::connect(keep, &QPushButton::clicked, d, [d] { d->choose(false); });
  QObject::connect(del, &QPushButton::clicked, d, [d] { d->choose(true); });
  const QVariant answer = co_await d->ask();
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toBool();
}
