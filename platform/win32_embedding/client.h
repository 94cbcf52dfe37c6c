#pragma once

// The C++ client layer over the embedding library (velmora_windows.h), compiled into the host.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_embedding/velmora_windows.h"

namespace velmora::win32 {

// The toolkit's folder of compiled assets inside the project folder.
inline constexpr const wchar_t* kAssetFolderName = L"app_assets";

// What an engine runs: the project folder's assets, ICU data and application library, the
// entry and its arguments.
struct EngineProject {
  // Paths inside the given folder (relative to the executable's folder unless absolute).
  explicit EngineProject(const std::wstring& folder);

  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring app_library_path;
  std::string entrypoint;  // empty: the library's default entry
  std::vector<std::string> entrypoint_arguments;
};

class Engine {
 public:
  // Null when the embedding cannot create the engine.
  static std::unique_ptr<Engine> Create(const EngineProject& project);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void ReloadSystemFonts();
  // Runs once after the next rendered frame; replaces a callback still waiting.
  void SetNextFrameCallback(std::function<void()> callback);
  VelmoraPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name);

 private:
  friend class ViewController;
  explicit Engine(VelmoraEngineRef engine) : engine_(engine) {}
  // Hands the engine to a view controller, which ends it from then on.
  VelmoraEngineRef Relinquish();

  VelmoraEngineRef engine_;
  bool owned_ = true;
  std::function<void()> next_frame_callback_;
};

class View {
 public:
  explicit View(VelmoraViewRef view) : view_(view) {}
  HWND GetNativeWindow() const { return VelmoraViewGetHWND(view_); }

 private:
  VelmoraViewRef view_;
};

class ViewController {
 public:
  // Creates the engine for the project and a view of width x height physical pixels for it.
  // engine() and view() are null when either could not be created.
  ViewController(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  View* view() const { return view_.get(); }
  void ForceRedraw();
  // The view's answer to a top-level window message, when it handled it.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  VelmoraViewControllerRef controller_ = nullptr;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<View> view_;
};

}  // namespace velmora::win32
