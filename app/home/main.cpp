// The application library's entry: the engine calls it once the view controller exists.
#include <QApplication>

#include "app/home/startup.h"
#include "app/ui/accessibility.h"
#include "app/ui/theme.h"
#include "platform/clients/platform_channels.h"
#include "platform/clients/sqlite_kv_store.h"
#include "platform/embedding/app_entry.h"

extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main(velmora::embedding::AppContext* context) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || !context) return 1;
  setPlatformMessenger(context->messenger());
  theme::setAssetsPath(context->assetsPath());
  // Fontconfig reads its configuration and the store opens on workers while the theme waits for
  // the one and the first widgets are made.
  theme::readFontConfigurationAhead();
  auto opening = openStoreAhead(SqliteKvStore::defaultPath());
  theme::apply(*app);
  installAccessibility();
  context->setRootWidget(
      startApplication(std::move(opening), context->rootParent(),
                       [context](QWidget* root) { context->setRootWidget(root); }));
  return 0;
}
