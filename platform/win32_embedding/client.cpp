/*
 * Wraps the embedding library's handles. EngineProject builds the three paths from a folder,
 * Engine::Create turns a project into a library engine, and ViewController hands that engine to a
 * new view controller. An Engine ends its handle itself until Relinquish passes it to the
 * controller, whose destruction then ends both.
 */
#include "platform/win32_embedding/client.h"

namespace velmora::win32 {

EngineProject::EngineProject(const std::wstring& folder)
    : assets_path(folder + L"\\" + kAssetFolderName),
      icu_data_path(folder + L"\\icudtl.dat"),
      app_library_path(folder + L"\\app.so") {}

std::unique_ptr<Engine> Engine::Create(const EngineProject& project) {
  // The properties point into project's strings and into argv, and both live until
  // VelmoraEngineCreate returns.
  std::vector<const char*> argv;
  argv.reserve(project.entrypoint_arguments.size());
  for (const std::string& argument : project.entrypoint_arguments) argv.push_back(argument.c_str());
  VelmoraEngineProperties properties{};
  properties.assets_path = project.assets_path.c_str();
  properties.icu_data_path = project.icu_data_path.c_str();
  properties.app_library_path = project.app_library_path.c_str();
  properties.entrypoint = project.entrypoint.empty() ? nullptr : project.entrypoint.c_str();
  properties.entrypoint_argc = static_cast<int>(argv.size());
  properties.entrypoint_argv = argv.data();
  VelmoraEngineRef engine = VelmoraEngineCreate(&properties);
  if (!engine) return nullptr;
  return std::unique_ptr<Engine>(new Engine(engine));
}

// Skipped after Relinquish, so an engine that a controller owns is never ended twice.
Engine::~Engine() {
  if (owned_) VelmoraEngineDestroy(engine_);
}

VelmoraEngineRef Engine::Relinquish() {
  owned_ = false;
  return engine_;
}

void Engine::ReloadSystemFonts() { VelmoraEngineReloadSystemFonts(engine_); }

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_callback_ = std::move(callback);
  VelmoraEngineSetNextFrameCallback(
      engine_,
      [](void* user_data) {
        auto* self = static_cast<Engine*>(user_data);
        // Taken out first: the callback may set the next one.
        auto callback = std::move(self->next_frame_callback_);
        // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
        // The library holds this as user data, so the Engine must still exist when the frame
        // arrives.
        self->next_frame_callback_ = nullptr;
        if (callback) callback();
      },
      this);
}

VelmoraPluginRegistrarRef Engine::GetRegistrarForPlugin(const std::string& plugin_name) {
  return VelmoraEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
  std::unique_ptr<Engine> engine = Engine::Create(project);
  if (!engine) return;
  // Relinquished before the call because the controller takes the engine even when it fails; the
  // local engine then destroys nothing, and engine_ stays null.
  controller_ = VelmoraViewControllerCreate(width, height, engine->Relinquish());
  if (!controller_) return;  // the embedding has ended the engine
  engine_ = std::move(engine);
  view_ = std::make_unique<View>(VelmoraViewControllerGetView(controller_));
}

// Ends the view and its engine; engine_'s own destructor then does nothing because the engine was
// relinquished.
ViewController::~ViewController() {
  if (controller_) VelmoraViewControllerDestroy(controller_);
}

void ViewController::ForceRedraw() {
  if (controller_) VelmoraViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window, UINT message,
                                                                WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (controller_ && VelmoraViewControllerHandleTopLevelWindowProc(controller_, window, message,
                                                                   wparam, lparam, &result))
    return result;
  // nullopt tells the caller the view left the message alone, and it is also returned when no
  // controller was created.
  return std::nullopt;
}

}  // namespace velmora::win32
