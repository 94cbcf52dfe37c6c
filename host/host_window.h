#pragma once

#include <memory>

#include "host/win32_window.h"
#include "platform/embedding/engine.h"

// The main window: runs the engine's view as its only child.
class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const velmora::embedding::EngineProject& project);
  ~HostWindow() override;

  // The running view controller; null before OnCreated and after the window closed.
  velmora::embedding::ViewController* view_controller() const { return view_controller_.get(); }

 protected:
  bool HandleMessage(NativeWindow window, WindowMessage message) override;
  bool OnCreated() override;
  void OnDestroyed() override;

 private:
  velmora::embedding::EngineProject project_;
  std::unique_ptr<velmora::embedding::ViewController> view_controller_;
};

// Shows the window once the engine has rendered its first frame.
void FirstFrameCallback(Win32Window* window);
