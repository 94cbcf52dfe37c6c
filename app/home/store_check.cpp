#include "app/home/store_check.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QFileInfo>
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

// Checks and notices still to come before the first-run steps may begin.
class Pending : public QObject {
  Q_OBJECT
 public:
  int count = 0;
  void done() {
    if (count > 0 && --count == 0) Q_EMIT cleared();
  }
 Q_SIGNALS:
  void cleared();
};

Pending& pending() {
  static Pending* p = new Pending;
  return *p;
}

QString count(qsizetype n, const QString& one, const QString& many) {
  return n == 1 ? one : many.arg(QLocale(QLocale::English).toString(qlonglong(n)));
}

QString failureText(const SqliteKvStore::Salvage& s, const QString& location,
                    const QString& path) {
  // Asked for at start, from a copy: the store opened as it was, and the next start asks again.
  const bool copy = s.fromCopy;
  QString text =
      copy ? QStringLiteral("Velmora could not recover the jobs from the damaged copy")
           : QStringLiteral("Velmora found damage in its data file and could not recover it");
  const QString then = copy ? QStringLiteral("then start Velmora again: it asks again.")
                            : QStringLiteral("Velmora tries again.");
  if (s.problem == KvProblem::DiskFull) {
    text += QStringLiteral(": the disk is full. ");
    text += QStringLiteral(
                "Recovering %1 needs %2 of free space on the disk that holds %3. Free some space "
                "there (empty the trash, or move big files such as videos to another disk); %4")
                .arg(copy ? QStringLiteral("them") : QStringLiteral("it"),
                     QLocale(QLocale::English)
                         .formattedDataSize(qMax(s.needed, SqliteKvStore::kLeastRoom), 0,
                                            QLocale::DataSizeTraditionalFormat),
                     location, then);
  } else if (s.problem == KvProblem::ReadOnly) {
    const QString part = SqliteKvStore::unwritablePart(path);
    if (!part.isEmpty() && !QFileInfo(part).isDir())
      text += QStringLiteral(": Velmora cannot write to its data file %1. Make the file writable; %2")
                  .arg(part, then);
    else
      text += QStringLiteral(
                  ": Velmora cannot write to its data folder %1. Make the folder writable; %2")
                  .arg(location, then);
  } else {
    text += copy ? QStringLiteral(". Velmora asks again at its next start.")
                 : QStringLiteral(". Velmora tries again later.");
  }
  if (copy) return text + QStringLiteral(" The data file is unchanged.");
  return text + QStringLiteral(" Your changes are kept while Velmora stays open.");
}

// Tells the user how a recovery of `store` went; once they have read it, the store's record of
// the recovery says so, and the next start does not tell it again.
QCoro::Task<> tell(QPointer<QWidget> root, SqliteKvStore* store, SqliteKvStore::Salvage s,
                   QString location) {
  AppData& data = AppData::i();
  if (!data.historyComplete()) co_await data.historyLoaded();
  if (!root) co_return;
  const qsizetype jobs = data.tickets.size();
  QString text;
  if (s.ok) {
    text = s.fromCopy && s.resumed
               ? QStringLiteral(
                     "Velmora's recovery of the jobs from the damaged copy was cut short when "
                     "Velmora last closed. It is now finished, and the jobs came from the copy: ")
           : s.fromCopy ? QStringLiteral("Velmora recovered the jobs from the damaged copy: ")
           : s.resumed  ? QStringLiteral(
                             "Velmora found damage in its data file, and its recovery was cut "
                             "short when Velmora last closed. The recovery is now finished: ")
                       : QStringLiteral(
                             "Velmora found damage in its data file and recovered what could "
                             "still be read: ");
    text += QStringLiteral("%1 now in the list.")
                .arg(count(jobs, QStringLiteral("1 job is"), QStringLiteral("%1 jobs are")));
    text += s.whole ? QStringLiteral(
                          " Every part of the file could be read, but check your "
                          "latest jobs all the same.")
                    : QStringLiteral(" Some jobs or changes may be missing.");
    text += QStringLiteral("\n\nThe damaged file is kept, unchanged, as %1.").arg(s.kept);
    if (!s.replaced.isEmpty()) {
      if (!s.joined && s.sinceRows != 0)
        text += s.sinceRows < 0
                    ? QStringLiteral(" The data file as it was before is kept, unchanged, as %1.")
                          .arg(s.replaced)
                    : QStringLiteral(
                          " The data file as it was before, with %1, is kept, unchanged, as %2. "
                          "Its jobs could not all be read, so they are not in the list.")
                          .arg(count(s.sinceRows, QStringLiteral("1 job"),
                                     QStringLiteral("%1 jobs")),
                               s.replaced);
      else if (s.sinceRows > 0)
        text += QStringLiteral(
                    " %1 made since the copy was put aside %2 in the list too. The data file as "
                    "it was before is kept, unchanged, as %3.")
                    .arg(count(s.sinceRows, QStringLiteral("The 1 job"),
                               QStringLiteral("The %1 jobs")),
                         s.sinceRows == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                         s.replaced);
      else
        text += QStringLiteral(" The data file that held no jobs is kept, unchanged, as %1.")
                    .arg(s.replaced);
    }
  } else {
    text = failureText(s, location, store ? store->path() : QString());
  }
  auto* d =
      new AppDialog(root, QStringLiteral("storeRecoveredDialog"),
                    s.ok                               ? QStringLiteral("The data file was damaged")
                    : s.problem == KvProblem::DiskFull ? QStringLiteral("The disk is full")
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
  // A window closed before the answer told nobody: the next start tells it again (and its
  // store may be gone with it).
  if (s.ok && store && root) store->recoveryTold();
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
  co_await tell(root, store, s, store->location());
}

}  // namespace

namespace {

void release(const FirstRunHold& hold) {
  if (hold && *hold) {
    *hold = false;
    pending().done();
  }
}

}  // namespace

FirstRunHold holdFirstRun(QWidget* root) {
  auto hold = std::make_shared<bool>(true);
  ++pending().count;
  QObject::connect(root, &QObject::destroyed, &pending(), [hold] { release(hold); });
  return hold;
}

QCoro::Task<> storeToldFirst() {
  if (pending().count > 0) co_await qCoro(&pending(), &Pending::cleared);
}

void checkStore(QWidget* root, SqliteKvStore* store, FirstRunHold hold) {
  QPointer<QWidget> where = root;
  const QString path = store->path();
  auto task = [](QPointer<QWidget> where, SqliteKvStore* store, QString path,
                 FirstRunHold hold) -> QCoro::Task<> {
    QFuture<bool> check = QtConcurrent::run([path] { return SqliteKvStore::intact(path); });
    const bool intact = co_await check;
    if (!intact && where) co_await rescue(where, store);
    release(hold);
  }(where, store, path, std::move(hold));
  Q_UNUSED(task);
}

void watchStore(QWidget* root, SqliteKvStore* store,
                std::optional<SqliteKvStore::Salvage> recovered) {
  QPointer<QWidget> where = root;
  // A save that meets damage later recovers the file too, and so does one after a recovery
  // that waits for room.
  QObject::connect(AppData::i().events(), &AppDataEvents::saveStateChanged, root, [where, store] {
    if (AppData::i().saveFailing() && (AppData::i().saveProblem() == KvProblem::Damaged ||
                                       store->recoveryWaitingFor() != KvProblem::None)) {
      auto task = rescue(where, store);
      Q_UNUSED(task);
    }
  });
  if (recovered) {
    auto task = [](QPointer<QWidget> where, SqliteKvStore* store, SqliteKvStore::Salvage s,
                   QString location, FirstRunHold hold) -> QCoro::Task<> {
      co_await tell(where, store, s, location);
      release(hold);
    }(where, store, *recovered, store->location(), holdFirstRun(root));
    Q_UNUSED(task);
  }
}

#include "store_check.moc"
