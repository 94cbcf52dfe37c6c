#pragma once

// The registration functions of the four platform plugins that are DLLs beside the Windows
// executable (file picker, printing, URL opening, sharing), bound at load time.

#include "platform/win32_embedding/velmora_windows.h"

#if defined(VELMORA_PLUGIN_BUILD)
#define VELMORA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VELMORA_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

VELMORA_PLUGIN_EXPORT void RegisterFilePickerPlugin(VelmoraPluginRegistrarRef registrar);
VELMORA_PLUGIN_EXPORT void RegisterPrintingPlugin(VelmoraPluginRegistrarRef registrar);
VELMORA_PLUGIN_EXPORT void RegisterUrlLauncherPlugin(VelmoraPluginRegistrarRef registrar);
VELMORA_PLUGIN_EXPORT void RegisterSharePlugin(VelmoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif
