#pragma once

// The UI toolkit's desktop embedding library on Windows, as the host uses it: a DLL beside the
// executable, bound at load time. Engines run the application library and render into a view
// that a view controller owns; plugins get a registrar per plugin name and answer named
// channels on the engine's messenger. Everything is called on the thread that runs the host's
// message loop, and every callback arrives on it.
//
// The host does not call these functions directly but through the C++ client layer in
// client.h.

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#if defined(VELMORA_WINDOWS_EMBEDDING_BUILD)
#define VELMORA_WINDOWS_EXPORT __declspec(dllexport)
#else
#define VELMORA_WINDOWS_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmoraEngineState* VelmoraEngineRef;
typedef struct VelmoraViewControllerState* VelmoraViewControllerRef;
typedef struct VelmoraViewState* VelmoraViewRef;
typedef struct VelmoraPluginRegistrarState* VelmoraPluginRegistrarRef;
typedef struct VelmoraMessengerState* VelmoraMessengerRef;
typedef struct VelmoraReplyState* VelmoraReplyRef;

// What an engine is created from. Relative paths are resolved against the executable's folder.
typedef struct {
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* app_library_path;
  // The application library's entry; null or empty for its default entry.
  const char* entrypoint;
  // UTF-8 arguments handed to the entry, in order.
  int entrypoint_argc;
  const char** entrypoint_argv;
} VelmoraEngineProperties;

// Null when the engine cannot be created (the reason goes to standard error).
VELMORA_WINDOWS_EXPORT VelmoraEngineRef
VelmoraEngineCreate(const VelmoraEngineProperties* properties);
// Ends an engine that no view controller owns.
VELMORA_WINDOWS_EXPORT bool VelmoraEngineDestroy(VelmoraEngineRef engine);
VELMORA_WINDOWS_EXPORT void VelmoraEngineReloadSystemFonts(VelmoraEngineRef engine);
typedef void (*VelmoraNextFrameCallback)(void* user_data);
// Runs the callback once, on the host's thread, after the engine's next rendered frame.
VELMORA_WINDOWS_EXPORT void VelmoraEngineSetNextFrameCallback(VelmoraEngineRef engine,
                                                              VelmoraNextFrameCallback callback,
                                                              void* user_data);
// One registrar per plugin name, valid as long as the engine.
VELMORA_WINDOWS_EXPORT VelmoraPluginRegistrarRef
VelmoraEngineGetPluginRegistrar(VelmoraEngineRef engine, const char* plugin_name);

// Takes ownership of the engine and starts it on a new view of width x height physical
// pixels. Null when the view cannot be created; the engine has then been ended.
VELMORA_WINDOWS_EXPORT VelmoraViewControllerRef
VelmoraViewControllerCreate(int width, int height, VelmoraEngineRef engine);
// Ends the view and the engine it owns.
VELMORA_WINDOWS_EXPORT void VelmoraViewControllerDestroy(VelmoraViewControllerRef controller);
VELMORA_WINDOWS_EXPORT VelmoraEngineRef
VelmoraViewControllerGetEngine(VelmoraViewControllerRef controller);
VELMORA_WINDOWS_EXPORT VelmoraViewRef
VelmoraViewControllerGetView(VelmoraViewControllerRef controller);
VELMORA_WINDOWS_EXPORT void VelmoraViewControllerForceRedraw(VelmoraViewControllerRef controller);
// Offers a message of the top-level window to the view first. True when the view handled it;
// *result is then what the window procedure returns.
VELMORA_WINDOWS_EXPORT bool VelmoraViewControllerHandleTopLevelWindowProc(
    VelmoraViewControllerRef controller, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
    LRESULT* result);

// The view's own window, to be made a child of the host's window.
VELMORA_WINDOWS_EXPORT HWND VelmoraViewGetHWND(VelmoraViewRef view);

// The monitor's DPI, 96 being a scale of 1.
VELMORA_WINDOWS_EXPORT UINT VelmoraDesktopGetDpiForMonitor(HMONITOR monitor);
// Re-attaches the library's own output streams after the process's standard streams were
// pointed at a new console.
VELMORA_WINDOWS_EXPORT void VelmoraDesktopResyncOutputStreams(void);

// Plugin side of the named channels. A message and its reply are UTF-8 JSON texts: the message
// {"method": ..., "args": ...}, the reply {"result": ...}, {"error": {"code", "message",
// "details"}} or {"notImplemented": true}. Every message gets exactly one reply.
typedef void (*VelmoraMessageCallback)(VelmoraMessengerRef messenger, const char* channel,
                                       const uint8_t* message, size_t message_size,
                                       VelmoraReplyRef reply, void* user_data);
VELMORA_WINDOWS_EXPORT VelmoraMessengerRef
VelmoraPluginRegistrarGetMessenger(VelmoraPluginRegistrarRef registrar);
// One callback per channel; a null callback removes it.
VELMORA_WINDOWS_EXPORT void VelmoraMessengerSetCallback(VelmoraMessengerRef messenger,
                                                        const char* channel,
                                                        VelmoraMessageCallback callback,
                                                        void* user_data);
VELMORA_WINDOWS_EXPORT void VelmoraMessengerSendResponse(VelmoraMessengerRef messenger,
                                                         VelmoraReplyRef reply, const uint8_t* data,
                                                         size_t data_size);

#ifdef __cplusplus
}  // extern "C"
#endif
