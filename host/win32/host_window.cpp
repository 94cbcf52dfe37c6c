/*
 * The Windows form of the main window. OnCreated builds a view controller from the project at the
 * client area's size, registers the plugins and embeds the view's native window. The window is
 * revealed after the engine's first frame. Window procedure messages reach the controller before
 * the base window.
 */
#include "host/win32/host_window.h"

#include "host/win32/plugin_registrant.h"

using velmora::win32::ViewController;

HostWindow::HostWindow(const velmora::win32::EngineProject& project) : project_(project) {}

HostWindow::~HostWindow() { view_controller_.reset(); }

bool HostWindow::OnCreated() {
  if (!Win32Window::OnCreated()) return false;
  const RECT frame = ClientBounds();
  view_controller_ = std::make_unique<ViewController>(frame.right - frame.left,
                                                      frame.bottom - frame.top, project_);
  // Creation fails when the engine or its view is missing, and then no plugins are registered.
  if (!view_controller_->engine() || !view_controller_->view()) return false;
  RegisterAllPlugins(view_controller_->engine());
  EmbedChild(view_controller_->view()->GetNativeWindow());
  view_controller_->engine()->SetNextFrameCallback([this] { FirstFrameCallback(this); });
  view_controller_->ForceRedraw();
  return true;
}

void HostWindow::OnDestroyed() {
  // reset() clears the pointer before the controller (and its engine) is torn down.
  view_controller_.reset();
  Win32Window::OnDestroyed();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  if (view_controller_) {
    // A returned value means the controller handled the message, and its result goes straight back
    // to Windows.
    if (auto result = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam))
      return *result;
  }
  // WM_FONTCHANGE makes the engine reload its system fonts, and the message still goes on to the
  // base window.
  if (message == WM_FONTCHANGE && view_controller_) view_controller_->engine()->ReloadSystemFonts();
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void FirstFrameCallback(Win32Window* window) { window->Reveal(); }
