// The stand-in embedding library for the Windows host's tests: a child window for a view, a
// "frame" rendered on a posted message, registrars and channels kept in memory, and every
// step written to an event log (see stub_control.h).
#define VELMORA_WINDOWS_EMBEDDING_BUILD
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/host_win/import_hook.h"
#include "tests/host_win/stub_control.h"

// Maps a channel name to its callback and user data. Setting a null callback removes the entry, so
// at most one handler exists per channel.
struct VelmoraMessengerState {
  std::map<std::string, std::pair<VelmoraMessageCallback, void*>> callbacks;
};

// Holds the outcome of one delivered message; only the first response is kept.
struct VelmoraReplyState {
  std::string data;
  bool answered = false;
};

// Every registrar points at its engine's single messenger, so all plugins' channels land in one
// table.
struct VelmoraPluginRegistrarState {
  VelmoraMessengerState* messenger;
};

// Registrars are keyed by plugin name, so fetching the same name twice returns the same registrar.
// next_frame holds at most one waiting callback.
struct VelmoraEngineState {
  VelmoraMessengerState messenger;
  std::map<std::string, std::unique_ptr<VelmoraPluginRegistrarState>> registrars;
  VelmoraNextFrameCallback next_frame = nullptr;
  void* next_frame_data = nullptr;
};

struct VelmoraViewState {
  HWND window = nullptr;
};

// The controller owns its engine, so deleting the controller deletes the engine. The view is a
// member, so view handles point into the controller.
struct VelmoraViewControllerState {
  std::unique_ptr<VelmoraEngineState> engine;
  VelmoraViewState view;
};

namespace {

// Posted to the view window so that frames render only when the host pumps messages.
constexpr UINT kRenderFrame = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"VelmoraStubView";

std::string g_events;
std::string g_report_path;
// Set from the environment at each engine creation.
std::string g_failure;
bool g_close_after_first_frame = false;
// A value of 0 means no message is consumed.
UINT g_consumed_message = 0;
LRESULT g_consumed_result = 0;
// Target of VelmoraStubSendMessage. It is cleared when that engine or its controller is destroyed.
VelmoraEngineState* g_latest_engine = nullptr;
// Keeps the returned reply alive until the next VelmoraStubSendMessage.
std::string g_last_reply;

std::string Utf8(const wchar_t* wide) {
  if (!wide) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminator, so 1 means an empty string and 0 a failed conversion.
  if (size <= 1) return {};
  std::string text(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

std::string Environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  // An unset variable gives empty, and so does a value of 1024 characters or more, for which the
  // call returns the size needed instead.
  return length > 0 && length < 1024 ? Utf8(value) : std::string();
}

void Log(const std::string& line) {
  // The report path is read once, at the first logged line, unlike the variables read at each
  // engine creation.
  static const bool configured = [] {
    g_report_path = Environment(L"VELMORA_STUB_REPORT");
    return true;
  }();
  (void)configured;
  g_events += line + "\n";
  if (g_report_path.empty()) return;
  // The file is opened in append mode and closed for every line, so each line is flushed to disk
  // before the next event.
  if (FILE* file = std::fopen(g_report_path.c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// For example, {10, 20} gives " 10 20"; the leading space lets it follow a word directly.
std::string Numbers(std::initializer_list<long> values) {
  std::string text;
  for (long value : values) {
    text += ' ';
    text += std::to_string(value);
  }
  return text;
}

// Renders a frame: runs the waiting frame callback and records what the host's window looked
// like just before and after it.
void RenderFrame(VelmoraViewControllerState* controller) {
  VelmoraEngineState* engine = controller->engine.get();
  // With no callback waiting, a render does nothing, so extra redraw requests log no frame.
  if (!engine->next_frame) return;
  const auto callback = engine->next_frame;
  // Cleared before the call so the callback runs once and may set a new one without it being
  // erased.
  engine->next_frame = nullptr;
  HWND view = controller->view.window;
  // GA_ROOT gives the host's top-level window once the view has been reparented.
  HWND root = GetAncestor(view, GA_ROOT);
  RECT client{}, content{};
  // The sizes are captured before the callback, so the "client" and "view" lines describe the
  // window as the frame found it.
  GetClientRect(root, &client);
  GetClientRect(view, &content);
  Log("frame shown-before=" + std::to_string(IsWindowVisible(root) ? 1 : 0));
  callback(engine->next_frame_data);
  Log("frame shown-after=" + std::to_string(IsWindowVisible(root) ? 1 : 0));
  Log("client" + Numbers({client.right - client.left, client.bottom - client.top}));
  Log("view" + Numbers({content.right - content.left, content.bottom - content.top}) +
      " child=" + std::to_string(GetParent(view) == root ? 1 : 0));
  // Posted rather than sent, so the close runs from the host's loop after this render has
  // returned.
  if (g_close_after_first_frame) PostMessageW(root, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Stores the controller passed as the creation parameter, so later render messages can find it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kRenderFrame) {
    if (auto* controller =
            reinterpret_cast<VelmoraViewControllerState*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      RenderFrame(controller);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The program's top-level windows as asked for: the system may still fit them to the screen
// (Wine's headless display is 1024 x 768).
using CreateWindowExWFn = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND,
                                        HMENU, HINSTANCE, LPVOID);
// Installed in DllMain and kept for the whole process.
std::unique_ptr<wintest::ImportHook> g_create_hook;

// Logs only parentless windows, with the requested position and size and whether the style holds
// all WS_OVERLAPPEDWINDOW bits and WS_VISIBLE. It then forwards every call unchanged.
HWND WINAPI RecordCreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style,
                                  int x, int y, int width, int height, HWND parent, HMENU menu,
                                  HINSTANCE instance, LPVOID parameter) {
  if (!parent)
    Log("create" + Numbers({x, y, width, height}) +
        " overlapped=" + std::to_string((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW) +
        " visible=" + std::to_string((style & WS_VISIBLE) != 0));
  // original() is the real function saved when the hook was installed.
  auto create = reinterpret_cast<CreateWindowExWFn>(g_create_hook->original());
  return create(ex_style, class_name, title, style, x, y, width, height, parent, menu, instance,
                parameter);
}

// Returns the module that contains ViewProc, which is this DLL rather than the executable.
// UNCHANGED_REFCOUNT means no FreeLibrary is owed.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ViewProc), &module);
  return module;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    g_create_hook = std::make_unique<wintest::ImportHook>(
        GetModuleHandleW(nullptr), "user32.dll", "CreateWindowExW",
        reinterpret_cast<void*>(&RecordCreateWindowExW));
  return TRUE;
}

extern "C" {

VelmoraEngineRef VelmoraEngineCreate(const VelmoraEngineProperties* properties) {
  // These variables are re-read at each creation, so a test can change them between windows. The
  // project, argument count and each argument are logged before any failure, so the failure tests
  // still see the inputs.
  g_failure = Environment(L"VELMORA_STUB_FAIL");
  g_close_after_first_frame = Environment(L"VELMORA_STUB_CLOSE") == "1";
  Log("project " + Utf8(properties->assets_path) + "|" + Utf8(properties->icu_data_path) + "|" +
      Utf8(properties->app_library_path) + "|" +
      (properties->entrypoint ? properties->entrypoint : ""));
  Log("argc " + std::to_string(properties->entrypoint_argc));
  for (int i = 0; i < properties->entrypoint_argc; ++i)
    Log(std::string("arg ") + properties->entrypoint_argv[i]);
  if (g_failure == "engine") {
    Log("engine-failed");
    return nullptr;
  }
  // Each successfully created engine becomes the target of VelmoraStubSendMessage.
  g_latest_engine = new VelmoraEngineState;
  return g_latest_engine;
}

bool VelmoraEngineDestroy(VelmoraEngineRef engine) {
  if (!engine) return false;
  if (g_latest_engine == engine) g_latest_engine = nullptr;
  delete engine;
  Log("engine-destroyed");
  return true;
}

void VelmoraEngineReloadSystemFonts(VelmoraEngineRef) { Log("fonts-reloaded"); }

void VelmoraEngineSetNextFrameCallback(VelmoraEngineRef engine, VelmoraNextFrameCallback callback,
                                       void* user_data) {
  engine->next_frame = callback;
  engine->next_frame_data = user_data;
}

VelmoraPluginRegistrarRef VelmoraEngineGetPluginRegistrar(VelmoraEngineRef engine,
                                                          const char* plugin_name) {
  Log(std::string("registrar ") + plugin_name);
  // operator[] inserts an empty slot for a new name, so each registrar is made once and reused.
  auto& registrar = engine->registrars[plugin_name];
  if (!registrar) registrar.reset(new VelmoraPluginRegistrarState{&engine->messenger});
  return registrar.get();
}

VelmoraViewControllerRef VelmoraViewControllerCreate(int width, int height,
                                                     VelmoraEngineRef engine) {
  if (g_failure == "view") {
    Log("view-failed");
    // The engine passed in is destroyed here, so after a null return the caller no longer owns it.
    VelmoraEngineDestroy(engine);
    return nullptr;
  }
  // Registered once per process, on the first controller created.
  static const bool registered = [] {
    WNDCLASSW view_class{};
    view_class.lpfnWndProc = ViewProc;
    view_class.hInstance = ThisModule();
    view_class.lpszClassName = kViewClass;
    return RegisterClassW(&view_class) != 0;
  }();
  (void)registered;
  auto* controller = new VelmoraViewControllerState;
  controller->engine.reset(engine);
  // Made as a child of the message-only window; the host gives it its real parent.
  controller->view.window =
      CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                      nullptr, ThisModule(), controller);
  Log("controller-create" + Numbers({width, height}));
  // The first render is posted immediately. It produces a frame only when the caller pumps
  // messages and a next-frame callback is set by then.
  PostMessageW(controller->view.window, kRenderFrame, 0, 0);
  return controller;
}

void VelmoraViewControllerDestroy(VelmoraViewControllerRef controller) {
  if (!controller) return;
  // The view window is destroyed only if it still exists; it may already have gone with its
  // parent. Deleting the controller frees the engine without logging "engine-destroyed".
  if (IsWindow(controller->view.window)) DestroyWindow(controller->view.window);
  if (g_latest_engine == controller->engine.get()) g_latest_engine = nullptr;
  delete controller;
  Log("controller-destroyed");
}

VelmoraEngineRef VelmoraViewControllerGetEngine(VelmoraViewControllerRef controller) {
  return controller->engine.get();
}

VelmoraViewRef VelmoraViewControllerGetView(VelmoraViewControllerRef controller) {
  return &controller->view;
}

void VelmoraViewControllerForceRedraw(VelmoraViewControllerRef controller) {
  // Another render is posted; it logs a frame only if a callback is waiting.
  PostMessageW(controller->view.window, kRenderFrame, 0, 0);
}

bool VelmoraViewControllerHandleTopLevelWindowProc(VelmoraViewControllerRef, HWND, UINT message,
                                                   WPARAM, LPARAM, LRESULT* result) {
  // Only the configured message is claimed, and *result is written only when returning true.
  if (g_consumed_message == 0 || message != g_consumed_message) return false;
  Log("consumed " + std::to_string(message));
  *result = g_consumed_result;
  return true;
}

HWND VelmoraViewGetHWND(VelmoraViewRef view) { return view->window; }

UINT VelmoraDesktopGetDpiForMonitor(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  UINT dpi = 96;
  // The library is loaded for each call and the X DPI used. If the library, the export or the call
  // fails, the result stays 96.
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    auto get = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    if (get && SUCCEEDED(get(monitor, 0 /* effective DPI */, &x, &y))) dpi = x;
    FreeLibrary(shcore);
  }
  Log("dpi " + std::to_string(dpi));
  return dpi;
}

void VelmoraDesktopResyncOutputStreams(void) { Log("streams-resynced"); }

VelmoraMessengerRef VelmoraPluginRegistrarGetMessenger(VelmoraPluginRegistrarRef registrar) {
  return registrar->messenger;
}

void VelmoraMessengerSetCallback(VelmoraMessengerRef messenger, const char* channel,
                                 VelmoraMessageCallback callback, void* user_data) {
  // Every call is logged, including removals.
  Log(std::string("handler ") + channel);
  if (callback)
    messenger->callbacks[channel] = {callback, user_data};
  else
    messenger->callbacks.erase(channel);
}

void VelmoraMessengerSendResponse(VelmoraMessengerRef, VelmoraReplyRef reply, const uint8_t* data,
                                  size_t data_size) {
  // A second response to the same reply is ignored.
  if (reply->answered) return;
  reply->answered = true;
  reply->data.assign(reinterpret_cast<const char*>(data), data_size);
}

const char* VelmoraStubEvents(void) { return g_events.c_str(); }

void VelmoraStubClearEvents(void) { g_events.clear(); }

void VelmoraStubConsumeMessage(UINT message, LRESULT result) {
  g_consumed_message = message;
  g_consumed_result = result;
}

const char* VelmoraStubSendMessage(const char* channel, const char* message) {
  g_last_reply.clear();
  if (!g_latest_engine) return "";
  auto found = g_latest_engine->messenger.callbacks.find(channel);
  if (found == g_latest_engine->messenger.callbacks.end()) return "";
  VelmoraReplyState reply;
  const std::string text = message;
  // The callback runs synchronously with a reply on the stack. If it sends no response, the data
  // stays empty and "" is returned.
  found->second.first(&g_latest_engine->messenger, channel,
                      reinterpret_cast<const uint8_t*>(text.data()), text.size(), &reply,
                      found->second.second);
  g_last_reply = reply.data;
  return g_last_reply.c_str();
}

}  // extern "C"
