#include "app/home/startup.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/home/home_page.h"
#include "app/home/quit_guard.h"
#include "app/home/store_check.h"
#include "app/records/data.h"
#include "app/services/cloud.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "platform/clients/sqlite_kv_store.h"

namespace {

// Shown instead of the home page when the store cannot be opened: nothing may be loaded or
// saved then. Try again opens the store afresh and, once it opens, the program goes on as if it
// had just started; `place` puts the new root view where this one is.
QWidget* storeProblem(const SqliteKvStore::Opened& opened, QWidget* parent,
                      std::function<void(QWidget*)> place) {
  auto* page = new Page(VelmoraApp::kTitle);
  auto* l = new QVBoxLayout(page->body());
  l->setContentsMargins(32, 32, 32, 32);
  l->addStretch(1);
  l->addWidget(theme::iconLabel(icons::kError, 56, theme::kError), 0, Qt::AlignHCenter);
  auto* text = makeLabel(opened.error, 15, 600);
  text->setObjectName(QStringLiteral("storeProblem"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->addWidget(text);
  auto* again = makeButton(QStringLiteral("Try again"), QStringLiteral("filled"));
  again->setObjectName(QStringLiteral("storeTryAgain"));
  l->addSpacing(16);
  l->addWidget(again, 0, Qt::AlignHCenter);
  l->addStretch(2);
  auto* root = new VelmoraApp(page, parent);
  QPointer<QWidget> shown = root;
  const QString path = opened.path;
  QObject::connect(again, &QPushButton::clicked, root, [shown, again, path, parent, place] {
    again->setEnabled(false);
    again->setText(QStringLiteral("Trying again…"));
    // After this turn of the loop: the button shows that it works, and the root it belongs to
    // is not deleted under its own click.
    QTimer::singleShot(50, shown, [shown, path, parent, place] {
      QWidget* next = startApplication(openStoreAhead(path), parent, place);
      QMetaObject::invokeMethod(
          qApp,
          [shown, next, parent, place] {
            if (place) return place(next);
            if (QLayout* layout = parent ? parent->layout() : nullptr)
              delete layout->replaceWidget(shown, next);
            else
              next->show();
            delete shown.data();
          },
          Qt::QueuedConnection);
    });
  });
  QTimer::singleShot(0, again, [again] { again->setFocus(Qt::OtherFocusReason); });
  return root;
}

}  // namespace

QWidget* startApplication(const QString& storePath, QWidget* parent,
                          std::function<void(QWidget*)> place) {
  return startApplication(openStoreAhead(storePath), parent, std::move(place));
}

std::future<SqliteKvStore::Opened> openStoreAhead(const QString& storePath) {
  AppData::i();  // made here: its event object belongs to this thread
  return std::async(std::launch::async, [storePath] {
    SqliteKvStore::Opened opened = SqliteKvStore::open(storePath);
    // The first screen's jobs now; the rest of the history arrives after the first frame (its
    // rows are read meanwhile).
    if (opened.store) {
      AppData::i().loadFirstScreen(*opened.store, HomePage::kFirstPage);
      AppData::i().readHistoryAhead();
    }
    return opened;
  });
}

// The start-up order matters: the store is loaded before the hook is set (loading never
// pushes), the hook before the cloud start, and the first frame shows the loaded jobs (the open
// ones; the rest of the history follows it).
QWidget* startApplication(std::future<SqliteKvStore::Opened> opening, QWidget* parent,
                          std::function<void(QWidget*)> place) {
  SqliteKvStore::Opened opened;
  auto arrived = [&opening, &opened] {
    if (opening.valid()) opened = opening.get();
  };
  // Built in place, down from the root's parent: every widget is styled once. Nothing reads the
  // records until the home page waits for them.
  auto* root = new VelmoraApp(
      [&arrived](QWidget* pages) { return new HomePage(true, pages, arrived); }, parent);
  arrived();
  if (!opened.store) {
    delete root;
    return storeProblem(opened, parent, std::move(place));
  }
  // The store and the records live as long as the process.
  static std::unique_ptr<SqliteKvStore> store;
  store = std::move(opened.store);
  const bool recoveredAtOpen = opened.salvaged.has_value();
  watchStore(root, store.get(), opened.salvaged);
  AppData& data = AppData::i();
  // A debounced save still pending at quit is written, not lost. When it cannot be, the host
  // is told what was not saved (it reports it when nobody was there to be asked).
  static const bool flushOnQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
    AppData& data = AppData::i();
    if (data.flush()) return;
    QString text = data.saveTroubleText(true);
    if (text.isEmpty()) text = QStringLiteral("Changes are not saved.");
    qApp->setProperty("velmoraUnsavedAtQuit", text);
  });
  Q_UNUSED(flushOnQuit);
  // Closing the window with changes a failed save left asks first.
  guardQuit(root);

  Cloud& cloud = Cloud::i();
  data.afterSave = [&cloud]() { return cloud.pushAll(); };

  // After the window's first frame (the home page covers the root, so that is the frame that
  // paints anything inside it): the cloud start (not awaited: the sign-in step waits for it) and
  // the rest of the history.
  // A file recovered while opening is fresh; any other is checked for damage on a worker, and
  // the first-run steps wait for what that finds.
  FirstRunHold checking = recoveredAtOpen ? nullptr : holdFirstRun(root);
  afterFirstFrame(root, [&cloud, &data, root, checking] {
    cloud.start();
    data.startHistory();
    if (checking) checkStore(root, store.get(), checking);
  });
  // The start-up benchmark's end: the home page takes input, with the whole history read.
  if (qEnvironmentVariableIsSet("VELMORA_QUIT_WHEN_READY")) {
    auto* poll = new QTimer(root);
    QObject::connect(poll, &QTimer::timeout, root, [root] {
      auto* home = root->findChild<HomePage*>();
      if (home && home->isVisible() && !home->isBusy() && AppData::i().historyComplete() &&
          Cloud::i().hasStarted() && !QApplication::activeModalWidget())
        QCoreApplication::exit(0);
    });
    poll->start(1);
  }
  return root;
}
