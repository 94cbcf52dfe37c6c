#pragma once

#include <memory>

#include "host/win32/win32_window.h"
#include "platform/win32_embedding/client.h"

// The main window: runs the engine's view as its only child.
class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const velmora::win32::EngineProject& project);
  ~HostWindow() override;

  // The running view controller; null before OnCreated and after the window closed.
  velmora::win32::ViewController* view_controller() const { return view_controller_.get(); }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool OnCreated() override;
  void OnDestroyed() override;

 private:
  velmora::win32::EngineProject project_;
  std::unique_ptr<velmora::win32::ViewController> view_controller_;
};

// Shows the window once the engine has rendered its first frame.
void FirstFrameCallback(Win32Window* window);
