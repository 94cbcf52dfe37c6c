#include "host/cloud_bridges.h"

#include "platform/cloud_sdk/cloud_bridges.h"

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  velmora::cloud::registerCloudCore(registrar);
}

void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  velmora::cloud::registerCloudFirestore(registrar);
}

void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar) {
  velmora::cloud::registerCloudAuth(registrar);
}
