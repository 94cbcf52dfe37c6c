#include "host/plugin_registrant.h"

#include "host/cloud_bridges.h"
#include "platform/plugins/file_picker_plugin.h"
#include "platform/plugins/printing_plugin.h"
#include "platform/plugins/share_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"

namespace plugins = velmora::plugins;

void RegisterAllPlugins(velmora::embedding::Engine* engine) {
  plugins::registerFilePicker(engine->registrarForPlugin(QStringLiteral("FilePickerPlugin")));
  RegisterCloudCorePlugin(engine->registrarForPlugin(QStringLiteral("CloudCorePlugin")));
  RegisterCloudFirestorePlugin(engine->registrarForPlugin(QStringLiteral("CloudFirestorePlugin")));
  RegisterCloudAuthPlugin(engine->registrarForPlugin(QStringLiteral("CloudAuthPlugin")));
  plugins::registerPrinting(engine->registrarForPlugin(QStringLiteral("PrintingPlugin")));
  plugins::registerUrlLauncher(engine->registrarForPlugin(QStringLiteral("UrlLauncherPlugin")));
  plugins::registerSharing(engine->registrarForPlugin(QStringLiteral("SharePlugin")));
}
