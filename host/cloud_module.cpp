// The cloud client as a module of its own (libvelmora_cloud.so beside the program). The host
// loads it when the application first speaks to one of the cloud channels, so that gRPC and
// the libraries under it are not loaded before the first frame.

#include "platform/cloud_sdk/cloud_bridges.h"
#include "platform/embedding/engine.h"

extern "C" Q_DECL_EXPORT void velmora_cloud_register(
    velmora::embedding::PluginRegistrar* registrar) {
  velmora::cloud::registerCloudCore(registrar);
  velmora::cloud::registerCloudFirestore(registrar);
  velmora::cloud::registerCloudAuth(registrar);
}
