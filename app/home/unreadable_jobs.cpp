#include "app/home/unreadable_jobs.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/limits.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"
#include "platform/clients/platform_channels.h"

namespace {

// Named jobs listed in the message; the rest are counted.
constexpr int kListed = 10;
// A stored name can be of any length: the message shows its start.
constexpr int kNameShown = 60;

}  // namespace

QString unreadableJobsText(const QList<UnreadableJob>& jobs) {
  if (jobs.isEmpty()) return {};
  QStringList named;
  for (qsizetype i = 0; i < jobs.size() && i < kListed; ++i) {
    const UnreadableJob& j = jobs[i];
    QString who = (j.number + QLatin1Char(' ') + glimpse(j.customer, kNameShown)).trimmed();
    if (who.isEmpty()) who = QStringLiteral("a job without a readable number");
    named << who + QStringLiteral(" (") + j.reason + QLatin1Char(')');
  }
  if (jobs.size() > kListed) named << QStringLiteral("and %1 more").arg(jobs.size() - kListed);
  const bool one = jobs.size() == 1;
  return (one ? QStringLiteral("1 job could not be read: ")
              : QStringLiteral("%1 jobs could not be read: ").arg(jobs.size())) +
         named.join(QStringLiteral(", ")) +
         (one ? QStringLiteral(". It is kept unchanged in a backup.")
              : QStringLiteral(". They are kept unchanged in a backup."));
}

QByteArray unreadableJobsFile(const QList<UnreadableJob>& jobs) {
  QByteArray out("[");
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    if (i) out += ',';
    out += jobs[i].text;
  }
  return out + ']';
}

QCoro::Task<> tellUnreadableJobs(QPointer<QWidget> context) {
  AppData& data = AppData::i();
  if (!data.historyComplete()) co_await data.historyLoaded();
  const QList<UnreadableJob> jobs = data.unreadableJobs();
  if (!context || jobs.isEmpty()) co_return;
  while (context) {
    auto* d = new AppDialog(context, QStringLiteral("unreadableJobs"),
                            QStringLiteral("Some jobs could not be read"), true);
    auto* label = makeLabel(unreadableJobsText(jobs), 0, 400, false, d);
    label->setObjectName(QStringLiteral("unreadableText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->content()->addWidget(label);
    addAnswers(d,
               {QStringLiteral("Save their text to a file"), QStringLiteral("saveUnreadable"),
                [] { return QVariant(QStringLiteral("save")); }},
               {QStringLiteral("OK"), QStringLiteral("ok"), [] { return QVariant(true); }});
    d->setMaximumWidth(560);
    const QVariant answer = co_await d->ask();
    if (answer.toString() != QLatin1String("save")) co_return;
    auto saving = Sharing::shareFiles(
        {SharedFile{QStringLiteral("unreadable-jobs.json"), unreadableJobsFile(jobs), {}}});
    const ChannelResult<bool> saved = co_await saving;
    if (!context) co_return;
    if (!saved.ok()) {
      showMessage(context, saved.error);
    } else if (saved.value) {
      showMessage(context, QStringLiteral("Saved."));
      co_return;
    }
    // Not saved: the message comes back, so the text can still be saved.
  }
}
