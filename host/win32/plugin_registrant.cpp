/*
 * Registers the seven Windows platform plugins in a fixed order. Each one gets the registrar the
 * engine returns for its registration name from plugin_names.h.
 */
#include "host/win32/plugin_registrant.h"

#include "host/plugin_names.h"
#include "host/win32/cloud_bridges.h"
#include "platform/win32_embedding/plugin_registration.h"

namespace host = velmora::host;

void RegisterAllPlugins(velmora::win32::Engine* engine) {
  RegisterFilePickerPlugin(engine->GetRegistrarForPlugin(host::kFilePickerPlugin));
  // The cloud bridges registered here answer every message as unavailable.
  RegisterCloudCorePlugin(engine->GetRegistrarForPlugin(host::kCloudCorePlugin));
  RegisterCloudFirestorePlugin(engine->GetRegistrarForPlugin(host::kCloudFirestorePlugin));
  RegisterCloudAuthPlugin(engine->GetRegistrarForPlugin(host::kCloudAuthPlugin));
  RegisterPrintingPlugin(engine->GetRegistrarForPlugin(host::kPrintingPlugin));
  RegisterUrlLauncherPlugin(engine->GetRegistrarForPlugin(host::kUrlLauncherPlugin));
  RegisterSharePlugin(engine->GetRegistrarForPlugin(host::kSharePlugin));
}
