#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "host/win32_window.h"
#include "platform/embedding/engine.h"

namespace {

qreal PixelRatio(const QWidget* widget) {
  if (widget) return widget->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

// The window manager's close of a window that an open dialog holds modal is dropped before the
// window sees it, so its close button would do nothing. This hands such a close to the window,
// whose content decides what happens to the dialogs over it.
class BlockedCloseFilter : public QAbstractNativeEventFilter {
 public:
  static void install() {
    static BlockedCloseFilter* filter = nullptr;
    if (filter || !qApp) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const char name[] = "WM_DELETE_WINDOW";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!reply) return;
    filter = new BlockedCloseFilter(reply->atom);
    std::free(reply);
    qApp->installNativeEventFilter(filter);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = static_cast<const xcb_client_message_event_t*>(message);
    if (m->format != 32 || m->data.data32[0] != deleteWindow_) return false;
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->internalWinId() == m->window && !qobject_cast<QDialog*>(w)) window = w;
    if (!window || !QApplication::activeModalWidget()) return false;  // delivered as it is
    window->close();
    return true;
  }

 private:
  explicit BlockedCloseFilter(xcb_atom_t deleteWindow) : deleteWindow_(deleteWindow) {}

  xcb_atom_t deleteWindow_;
};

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

Rect FitWindowRect(Rect window, Rect area, Rect frame) {
  const int outerWidth = window.right - window.left + frame.left + frame.right;
  const int outerHeight = window.bottom - window.top + frame.top + frame.bottom;
  const bool inside = window.left - frame.left >= area.left && window.top - frame.top >= area.top &&
                      window.left - frame.left + outerWidth <= area.right &&
                      window.top - frame.top + outerHeight <= area.bottom;
  if (inside || area.right <= area.left || area.bottom <= area.top) return window;
  const int width =
      qMax(1, qMin(window.right - window.left, area.right - area.left - frame.left - frame.right));
  const int height =
      qMax(1, qMin(window.bottom - window.top, area.bottom - area.top - frame.top - frame.bottom));
  const int left = qBound(area.left + frame.left, window.left, area.right - frame.right - width);
  const int top = qBound(area.top + frame.top, window.top, area.bottom - frame.bottom - height);
  return Rect{left, top, left + width, top + height};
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
  BlockedCloseFilter::install();
  window->setWindowTitle(title);
  // Qt places widgets in device-independent pixels.
  const qreal ratio = dpi / 96.0;
  window->move(qRound(r.left / ratio), qRound(r.top / ratio));
  window->resize(qRound((r.right - r.left) / ratio), qRound((r.bottom - r.top) / ratio));
  window_handle_ = window;
  FitToScreen();  // the frame is not known yet: fitted again once it is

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
  FollowContentMinimum();
}

void Win32Window::FollowContentMinimum() {
  if (!window_handle_ || !child_content_) return;
  const QSize least = child_content_->minimumSizeHint().expandedTo(child_content_->minimumSize());
  if (least.isValid() && window_handle_->minimumSize() != least)
    window_handle_->setMinimumSize(least);
}

void Win32Window::SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }

bool Win32Window::Reveal() {
  if (!window_handle_) return false;
  FollowContentMinimum();  // the content may have been made since it was embedded
  fit_pending_ = true;
  window_handle_->show();
  return window_handle_->isVisible();
}

void Win32Window::FitToScreen() {
  QWidget* window = window_handle_;
  if (!window || window->isMaximized() || window->isFullScreen()) return;
  const QRect g = window->geometry();
  const QScreen* screen = QGuiApplication::screenAt(g.center());
  if (!screen) screen = QGuiApplication::screenAt(g.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect a = screen->availableGeometry();
  QMargins m;
  if (window->windowHandle() && window->isVisible()) m = window->windowHandle()->frameMargins();
  const Rect fitted =
      FitWindowRect(Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                    Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()},
                    Rect{m.left(), m.top(), m.right(), m.bottom()});
  const QRect target(fitted.left, fitted.top, fitted.right - fitted.left,
                     fitted.bottom - fitted.top);
  if (target == g) return;
  // move() places the frame's corner, geometry() is the client area's.
  window->resize(target.size());
  window->move(target.topLeft() - QPoint(m.left(), m.top()));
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
      [[fallthrough]];
    case QEvent::Move:
      // Once the window manager has framed the window, the frame too must fit on the screen.
      if (fit_pending_ && window->windowHandle() &&
          !window->windowHandle()->frameMargins().isNull()) {
        fit_pending_ = false;
        FitToScreen();
      }
      return false;
    case QEvent::LayoutRequest:
      // The content's least size changed (the application's root view arrived).
      FollowContentMinimum();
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
