#include "app/home/store_check.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"

namespace {

bool g_rescuing = false;
QElapsedTimer g_lastRescue;  // a rescue that failed is not tried again at once

QString count(qsizetype n, const QString& one, const QString& many) {
  return n == 1 ? one : many.arg(QLocale(QLocale::English).toString(qlonglong(n)));
}

QCoro::Task<> tell(QPointer<QWidget> root, SqliteKvStore::Salvage s) {
  AppData& data = AppData::i();
  if (!data.historyComplete()) co_await data.historyLoaded();
  if (!root) co_return;
  const qsizetype jobs = data.tickets.size();
  QString text;
  if (s.ok) {
    text = QStringLiteral(
               "Velmora found damage in its data file and recovered what could still "
               "be read: %1 now in the list.")
               .arg(count(jobs, QStringLiteral("1 job is"), QStringLiteral("%1 jobs are")));
    text += s.whole ? QStringLiteral(
                          " Every part of the file could be read, but check your "
                          "latest jobs all the same.")
                    : QStringLiteral(" Some jobs or changes may be missing.");
    text += QStringLiteral("\n\nThe damaged file is kept, unchanged, as %1.").arg(s.kept);
  } else {
    text = QStringLiteral(
               "Velmora found damage in its data file and could not recover it (%1). "
               "Your changes are kept while Velmora stays open. Free some space on the "
               "disk; Velmora tries again.")
               .arg(s.error);
  }
  auto* d = new AppDialog(root, QStringLiteral("storeRecoveredDialog"),
                          s.ok ? QStringLiteral("The data file was damaged")
                               : QStringLiteral("The data file is damaged"),
                          true);
  auto* label = makeLabel(text, 0, 400, false, d);
  label->setObjectName(QStringLiteral("storeRecoveredText"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  d->content()->addWidget(label);
  addAnswers(d, {QString(), QString(), {}},
             {QStringLiteral("OK"), QStringLiteral("ok"), [] { return QVariant(true); }});
  d->setMaximumWidth(560);
  co_await d->ask();
}

QCoro::Task<> rescue(QPointer<QWidget> root, SqliteKvStore* store) {
  if (g_rescuing || (g_lastRescue.isValid() && g_lastRescue.elapsed() < 60'000)) co_return;
  g_rescuing = true;
  g_lastRescue.start();
  AppData& data = AppData::i();
  // The history joins the list first: whatever it read stays.
  if (!data.historyComplete()) co_await data.historyLoaded();
  const SqliteKvStore::Salvage s = store->rescue();
  if (s.ok) {
    data.adoptRecoveredStore();
    co_await data.saveNow();
  }
  g_rescuing = false;
  co_await tell(root, s);
}

}  // namespace

void checkStore(QWidget* root, SqliteKvStore* store) {
  QPointer<QWidget> where = root;
  const QString path = store->path();
  auto task = [](QPointer<QWidget> where, SqliteKvStore* store, QString path) -> QCoro::Task<> {
    QFuture<bool> check = QtConcurrent::run([path] { return SqliteKvStore::intact(path); });
    const bool intact = co_await check;
    if (!intact) co_await rescue(where, store);
  }(where, store, path);
  Q_UNUSED(task);
}

void watchStore(QWidget* root, SqliteKvStore* store,
                std::optional<SqliteKvStore::Salvage> recovered) {
  QPointer<QWidget> where = root;
  // A save that meets damage later recovers the file too.
  QObject::connect(AppData::i().events(), &AppDataEvents::saveStateChanged, root, [where, store] {
    if (AppData::i().saveFailing() && AppData::i().saveProblem() == KvProblem::Damaged) {
      auto task = rescue(where, store);
      Q_UNUSED(task);
    }
  });
  if (recovered) {
    auto task = tell(where, *recovered);
    Q_UNUSED(task);
  }
}
