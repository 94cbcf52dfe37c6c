// The application library's entry: the engine calls it once the view controller exists.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "app/cloud/cloud.h"
#include "app/records/data.h"
#include "app/shell/controls.h"
#include "app/shell/home_page.h"
#include "app/shell/theme.h"
#include "app/shell/ui.h"
#include "platform/clients/platform_channels.h"
#include "platform/clients/sqlite_kv_store.h"
#include "platform/embedding/app_entry.h"
#include "platform/embedding/channel.h"

using velmora::embedding::AppContext;

namespace {

// Shown instead of the home page when the store cannot be opened (another copy of the
// application holds it, or its folder cannot be written): nothing may be loaded or saved then.
QWidget* storeProblem(const QString& message) {
  auto* page = new Page(VelmoraApp::kTitle);
  auto* l = new QVBoxLayout(page->body());
  l->setContentsMargins(32, 32, 32, 32);
  l->addStretch(1);
  l->addWidget(theme::iconLabel(icons::kError, 56, theme::kError), 0, Qt::AlignHCenter);
  auto* text = makeLabel(message, 15, 600);
  text->setObjectName(QStringLiteral("storeProblem"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  l->addWidget(text);
  l->addStretch(2);
  return new VelmoraApp(page);
}

// The start-up order matters: the store is loaded before the hook is set (loading never
// pushes), the hook before the cloud start, and the first frame shows the loaded jobs.
void start(AppContext* context) {
  SqliteKvStore::Opened opened = SqliteKvStore::open(SqliteKvStore::defaultPath());
  if (!opened.store) {
    context->setRootWidget(storeProblem(opened.error));
    return;
  }
  // The store and the records live as long as the process.
  static std::unique_ptr<SqliteKvStore> store;
  store = std::move(opened.store);
  AppData& data = AppData::i();
  data.load(*store);
  // A debounced save still pending at quit is written, not lost.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { AppData::i().flush(); });

  Cloud& cloud = Cloud::i();
  data.afterSave = [&cloud]() { return cloud.pushAll(); };
  cloud.start();  // not awaited: the sign-in step waits for it

  context->setRootWidget(new VelmoraApp(new HomePage));
}

}  // namespace

extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main(AppContext* context) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || !context) return 1;
  setPlatformMessenger(context->messenger());
  theme::setAssetsPath(context->assetsPath());
  theme::apply(*app);
  start(context);
  return 0;
}
