#pragma once

// The cloud bridge plugins of the host: app initialisation ("velmora/cloud_core"), Cloud
// Firestore ("velmora/cloud_firestore") and Authentication ("velmora/cloud_auth"), served by
// the cloud client of platform/cloud_sdk. The client is a module loaded with the first message
// on one of these channels (host/cloud_module.cpp); until then the host registers stand-ins.

#include "platform/embedding/engine.h"

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar);
