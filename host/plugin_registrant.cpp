/*
 * Registers the seven platform plugins in a fixed order, each through a registrar the engine gives
 * for its registration name from plugin_names.h.
 */
#include "host/plugin_registrant.h"

#include "host/cloud_bridges.h"
#include "host/plugin_names.h"
#include "platform/plugins/file_picker_plugin.h"
#include "platform/plugins/printing_plugin.h"
#include "platform/plugins/share_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"

namespace plugins = velmora::plugins;
namespace host = velmora::host;

void RegisterAllPlugins(velmora::embedding::Engine* engine) {
  // Turns a Latin-1 registration name into the engine's registrar for that plugin.
  auto registrar = [engine](const char* name) {
    return engine->registrarForPlugin(QString::fromLatin1(name));
  };
  plugins::registerFilePicker(registrar(host::kFilePickerPlugin));
  RegisterCloudCorePlugin(registrar(host::kCloudCorePlugin));
  RegisterCloudFirestorePlugin(registrar(host::kCloudFirestorePlugin));
  RegisterCloudAuthPlugin(registrar(host::kCloudAuthPlugin));
  plugins::registerPrinting(registrar(host::kPrintingPlugin));
  plugins::registerUrlLauncher(registrar(host::kUrlLauncherPlugin));
  plugins::registerSharing(registrar(host::kSharePlugin));
}
