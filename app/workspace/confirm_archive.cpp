/*
 * Builds a dialog asking whether to delete `count` jobs, with a wrapped explanation and two
 * answers: Keep gives false and Delete gives true. It then awaits the dialog's answer, and an
 * answer that is not a valid QVariant becomes nullopt.
 */
#include "app/workspace/confirm_archive.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"

QCoro::Task<std::optional<bool>> confirmArchive(QWidget* context, int count) {
  // The title is singular only for exactly one job; 3 gives "Delete 3 jobs?", and 0 also takes the
  // plural form.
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
  addAnswers(d, {QStringLiteral("Keep"), QStringLiteral("keep"), [] { return QVariant(false); }},
             {QStringLiteral("Delete"), QStringLiteral("delete"), [] { return QVariant(true); }});
  const QVariant answer = co_await d->ask();
  // No chosen answer is kept apart from Keep, so callers can tell a dismissal from a refusal.
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toBool();
}
