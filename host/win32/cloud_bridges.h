#pragma once

// The cloud bridge plugins linked into the Windows host. Until the cloud client is built for
// Windows they answer every message on their channels with the error "unavailable", so the
// application runs device-only, as on Linux.

#include "platform/win32_embedding/velmora_windows.h"

void RegisterCloudCorePlugin(VelmoraPluginRegistrarRef registrar);
void RegisterCloudFirestorePlugin(VelmoraPluginRegistrarRef registrar);
void RegisterCloudAuthPlugin(VelmoraPluginRegistrarRef registrar);
