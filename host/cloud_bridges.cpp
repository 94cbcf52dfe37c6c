#include "host/cloud_bridges.h"

#include <dlfcn.h>
#include <limits.h>

#include <string>

#include "host/plugin_names.h"
#include "platform/embedding/channel.h"

namespace {

using velmora::embedding::Json;
using velmora::embedding::Messenger;
using velmora::embedding::PluginRegistrar;
using velmora::embedding::Responder;

using CloudRegister = void (*)(PluginRegistrar*);

constexpr const char* kCloudModule = "libvelmora_cloud.so";
constexpr const char* kEmbeddingLibrary = "libvelmora_embedding.so";
constexpr const char* kCloudEntry = "velmora_cloud_register";
const char* const kCloudChannels[] = {velmora::host::kCloudCoreChannel,
                                      velmora::host::kCloudFirestoreChannel,
                                      velmora::host::kCloudAuthChannel};

// The module beside the embedding library the program runs with, else by name as the program's
// own libraries are found. By name alone the search would follow whoever makes the dlopen call:
// a run under the address sanitizer makes it from the sanitizer's library, which does not know
// the program's library folder.
void* openCloudModule() {
  if (void* embedding = ::dlopen(kEmbeddingLibrary, RTLD_LAZY | RTLD_NOLOAD)) {
    char folder[PATH_MAX] = {};
    const bool found = ::dlinfo(embedding, RTLD_DI_ORIGIN, folder) == 0;
    ::dlclose(embedding);
    if (found) {
      const std::string path = std::string(folder) + "/" + kCloudModule;
      if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    }
  }
  return ::dlopen(kCloudModule, RTLD_NOW | RTLD_LOCAL);
}

// The module's entry, loaded once; null when it cannot be loaded.
CloudRegister cloudEntry() {
  static const CloudRegister entry = []() -> CloudRegister {
    void* module = openCloudModule();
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
