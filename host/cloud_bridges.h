#pragma once

// The cloud bridge plugins linked into the host: app initialisation ("velmora/cloud_core"),
// Cloud Firestore ("velmora/cloud_firestore") and Authentication ("velmora/cloud_auth"),
// served by the cloud client of platform/cloud_sdk.

#include "platform/embedding/engine.h"

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar);
void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar);
