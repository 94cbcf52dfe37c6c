#include "host/cloud_bridges.h"

#include <dlfcn.h>

#include "host/plugin_names.h"
#include "platform/embedding/channel.h"

namespace {

using velmora::embedding::Json;
using velmora::embedding::Messenger;
using velmora::embedding::PluginRegistrar;
using velmora::embedding::Responder;

using CloudRegister = void (*)(PluginRegistrar*);

constexpr const char* kCloudModule = "libvelmora_cloud.so";
constexpr const char* kCloudEntry = "velmora_cloud_register";
const char* const kCloudChannels[] = {velmora::host::kCloudCoreChannel,
                                      velmora::host::kCloudFirestoreChannel,
                                      velmora::host::kCloudAuthChannel};

// The module's entry, loaded once (found like the program's own libraries); null when it
// cannot be loaded.
CloudRegister cloudEntry() {
  static const CloudRegister entry = []() -> CloudRegister {
    void* module = ::dlopen(kCloudModule, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<CloudRegister>(::dlsym(module, kCloudEntry)) : nullptr;
  }();
  return entry;
}

void standIn(PluginRegistrar* registrar, const char* channel);

// The first message on any cloud channel loads the client, whose handlers replace the three
// stand-ins, and goes on to it. Without the module the channels answer that there is no cloud.
void loadAndPassOn(PluginRegistrar* registrar, const QString& channel, const QString& method,
                   const Json& args, const Responder& reply) {
  Messenger* messenger = registrar->messenger();
  if (const CloudRegister entry = cloudEntry()) {
    for (const char* c : kCloudChannels) messenger->setHandler(QString::fromLatin1(c), {});
    entry(registrar);
    if (const auto handler = messenger->handler(channel)) return handler(method, args, reply);
    for (const char* c : kCloudChannels) standIn(registrar, c);
  }
  reply.error(QString::fromLatin1(velmora::host::kCloudUnavailableCode),
              QString::fromLatin1(velmora::host::kCloudUnavailableMessage));
}

void standIn(PluginRegistrar* registrar, const char* channel) {
  const QString name = QString::fromLatin1(channel);
  registrar->messenger()->setHandler(
      name, [registrar, name](const QString& method, const Json& args, const Responder& reply) {
        loadAndPassOn(registrar, name, method, args, reply);
      });
}

}  // namespace

void RegisterCloudCorePlugin(PluginRegistrar* registrar) {
  standIn(registrar, velmora::host::kCloudCoreChannel);
}

void RegisterCloudFirestorePlugin(PluginRegistrar* registrar) {
  standIn(registrar, velmora::host::kCloudFirestoreChannel);
}

void RegisterCloudAuthPlugin(PluginRegistrar* registrar) {
  standIn(registrar, velmora::host::kCloudAuthChannel);
}
