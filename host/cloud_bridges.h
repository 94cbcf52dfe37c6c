#pragma once

// The cloud bridge plugins linked into the host. Until the cloud client is built they answer
// every call on their channels ("velmora/cloud_core", "velmora/cloud_firestore",
// "velmora/cloud_auth") with the error "unavailable", so the application runs device-only.

#include "platform/embedding/engine.h"

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar);
