#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "host/win32_window.h"
#include "platform/embedding/engine.h"

namespace {

qreal PixelRatio(const QWidget* widget) {
  if (widget) return widget->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace

// The native top-level window: passes every event to HostWindowProc first.
class HostNativeWindow : public QWidget {
 public:
  explicit HostNativeWindow(Win32Window* owner) : owner_(owner) {}
  Win32Window* owner() const { return owner_; }
  void Detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent* event) override {
    if (HostWindowProc(this, event)) return true;
    return QWidget::event(event);
  }

 private:
  Win32Window* owner_;
};

Rect ScaleWindowRect(Point origin, Size size, int dpi) {
  const double scale = dpi / 96.0;
  auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  const int x = scaled(origin.x), y = scaled(origin.y);
  return Rect{x, y, x + scaled(size.width), y + scaled(size.height)};
}

bool HostWindowProc(NativeWindow window, WindowMessage message) {
  auto* native = dynamic_cast<HostNativeWindow*>(window);
  if (native && native->owner()) return native->owner()->HandleMessage(window, message);
  return false;
}

void ApplySystemTheme(NativeWindow) {}

Win32Window::Win32Window() = default;

Win32Window::~Win32Window() { Close(); }

bool Win32Window::Open(const QString& title, Point origin, Size size) {
  Close();
  if (!QCoreApplication::instance()) return false;

  const int dpi = velmora::embedding::monitorDpi(QPoint(origin.x, origin.y));
  const Rect r = ScaleWindowRect(origin, size, dpi);

  auto* window = new HostNativeWindow(this);
  window->setAttribute(Qt::WA_QuitOnClose, false);
  window->setWindowTitle(title);
  // Qt places widgets in device-independent pixels.
  const qreal ratio = dpi / 96.0;
  window->move(qRound(r.left / ratio), qRound(r.top / ratio));
  window->resize(qRound((r.right - r.left) / ratio), qRound((r.bottom - r.top) / ratio));
  window_handle_ = window;

  ApplySystemTheme(window);
  return OnCreated();
}

void Win32Window::Close() {
  // Off screen first, as when the user closes it: the content is then torn down without
  // repainting or pointer enter and leave events, widget by widget.
  if (window_handle_) window_handle_->hide();
  OnDestroyed();
  if (window_handle_) {
    auto* native = static_cast<HostNativeWindow*>(window_handle_);
    native->Detach();
    window_handle_ = nullptr;
    child_content_ = nullptr;
    delete native;
  }
}

Rect Win32Window::ClientBounds() const {
  if (!window_handle_) return {};
  const qreal ratio = PixelRatio(window_handle_);
  const QSize s = window_handle_->size();
  return Rect{0, 0, qRound(s.width() * ratio), qRound(s.height() * ratio)};
}

void Win32Window::EmbedChild(NativeWindow child) {
  child_content_ = child;
  if (!window_handle_ || !child) return;
  // A child made in this window already is not moved (moving it would style it again).
  if (child->parentWidget() != window_handle_) child->setParent(window_handle_);
  child->setGeometry(window_handle_->rect());
  child->show();
  child->setFocus();
}

void Win32Window::SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }

bool Win32Window::Reveal() {
  if (!window_handle_) return false;
  window_handle_->show();
  return window_handle_->isVisible();
}

bool Win32Window::HandleMessage(NativeWindow window, WindowMessage message) {
  switch (message->type()) {
    case QEvent::Close: {
      // Closing destroys the window: release what it holds, then leave the loop.
      message->accept();
      auto* native = static_cast<HostNativeWindow*>(window);
      native->Detach();
      native->hide();
      native->deleteLater();
      window_handle_ = nullptr;
      OnDestroyed();
      child_content_ = nullptr;
      if (quit_when_closed_) QCoreApplication::quit();
      return true;
    }
    case QEvent::Resize:
      if (child_content_) child_content_->setGeometry(window->rect());
      return false;
    case QEvent::WindowActivate:
      if (child_content_) child_content_->setFocus();
      return false;
    case QEvent::ThemeChange:
      ApplySystemTheme(window);
      return false;
    default:
      return false;
  }
}

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroyed() {}
