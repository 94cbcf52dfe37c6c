/*
 * Hosts the engine's view in a top-level window. OnCreated builds a view controller sized to the
 * client area, registers the plugins and embeds the view, then waits for the first rendered frame
 * before revealing the window. Messages go to the controller first and then to the base window.
 * OnDestroyed and Close in the destructor drop the controller.
 */
#include "host/host_window.h"

#include <QEvent>

#include "host/plugin_registrant.h"

using velmora::embedding::Engine;
using velmora::embedding::ViewController;

HostWindow::HostWindow(const velmora::embedding::EngineProject& project) : project_(project) {}

HostWindow::~HostWindow() { Close(); }

bool HostWindow::OnCreated() {
  if (!Win32Window::OnCreated()) return false;
  const Rect frame = ClientBounds();
  view_controller_ = std::make_unique<ViewController>(
      frame.right - frame.left, frame.bottom - frame.top, Engine::create(project_), GetHandle());
  // Creation fails when the engine or its view is missing, so plugins are only registered on a
  // working engine.
  if (!view_controller_->engine() || !view_controller_->view()) return false;
  RegisterAllPlugins(view_controller_->engine());
  EmbedChild(view_controller_->nativeWindow());
  // The window stays hidden until the engine has drawn once, and the forced redraw below asks for
  // that frame.
  view_controller_->engine()->setNextFrameCallback([this] { FirstFrameCallback(this); });
  view_controller_->forceRedraw();
  return true;
}

void HostWindow::OnDestroyed() {
  if (view_controller_) {
    // Cleared first: the controller's teardown must not find itself still installed.
    auto controller = std::move(view_controller_);
    controller.reset();
  }
  Win32Window::OnDestroyed();
}

bool HostWindow::HandleMessage(NativeWindow window, WindowMessage message) {
  // A message the controller consumes stops here. Otherwise a font change also makes the engine
  // reload its system fonts before the base window sees the message.
  if (view_controller_ && view_controller_->handleTopLevelWindowEvent(message)) return true;
  if (view_controller_ && message->type() == QEvent::ApplicationFontChange)
    view_controller_->engine()->reloadSystemFonts();
  return Win32Window::HandleMessage(window, message);
}

void FirstFrameCallback(Win32Window* window) { window->Reveal(); }
