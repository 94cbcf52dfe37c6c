/*
 * Hosts a top-level window whose native messages are routed back to the C++ object that opened it.
 * Open registers the window class on first use and passes the object pointer to CreateWindowExW,
 * so HostWindowProc can bind it at WM_NCCREATE and forward later messages to HandleMessage. A
 * subclass can use the OnCreated and OnDestroyed hooks, and EmbedChild keeps one content window
 * sized to the client area. A global count of live objects decides when the class is unregistered.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>

#include "platform/win32_embedding/velmora_windows.h"

namespace {

// Icon resource id loaded from the executable when the class is registered.
constexpr int kAppIconResource = 101;
constexpr DWORD kUseImmersiveDarkMode = 20;         // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kColorizationColorChanged = 0x0320;  // WM_DWMCOLORIZATIONCOLORCHANGED
constexpr UINT kDpiChanged = 0x02E0;                // WM_DPICHANGED

// Window objects alive; the class is unregistered when the last one goes.
int g_live_windows = 0;

// The flag is allocated once and never deleted, so it survives the destruction of other static
// objects.
bool& ClassRegistered() {
  static bool* registered = new bool(false);
  return *registered;
}

// CS_HREDRAW and CS_VREDRAW repaint the whole client area when its width or height changes. The
// result of RegisterClassW is not checked.
void RegisterHostClass() {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = HostWindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIconResource));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = Win32Window::ClassName();
  RegisterClassW(&window_class);
}

// Truncates toward zero. At 144 DPI the scale is 1.5, so 101 becomes 151 rather than 152.
int Scale(int value, double scale) { return static_cast<int>(value * scale); }

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// The function is looked up at run time, so a User32 without this export leaves the frame unscaled
// instead of stopping the program from loading.
void EnableFrameDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (!user32) return;
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(window);
  FreeLibrary(user32);
}

}  // namespace

const wchar_t* Win32Window::ClassName() { return L"VELMORA_HOST_WINDOW"; }

// This counter, not the native handle, keeps the class registered; it drops only in the
// destructor.
Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window() {
  --g_live_windows;
  Close();
}

// Calls Close first, so reopening an object ends its previous window before making a new one.
bool Win32Window::Open(const std::wstring& title, const Point& origin, const Size& size) {
  Close();
  if (!ClassRegistered()) {
    RegisterHostClass();
    ClassRegistered() = true;
  }

  // The DPI comes from the monitor nearest the logical origin, and every coordinate is scaled by
  // it before creation.
  HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const double scale = VelmoraDesktopGetDpiForMonitor(monitor) / 96.0;
  // Passing this as the creation parameter lets HostWindowProc attach the object during
  // WM_NCCREATE, before CreateWindowExW returns.
  HWND window =
      CreateWindowExW(0, ClassName(), title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                      Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                      nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  ApplySystemTheme(window);
  return OnCreated();
}

void Win32Window::Close() { EndWindow(); }

// While any object is still alive, the class stays registered even after this window ends.
void Win32Window::EndWindow() {
  OnDestroyed();
  if (window_handle_) {
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  if (g_live_windows == 0) {
    UnregisterClassW(ClassName(), nullptr);
    ClassRegistered() = false;
  }
}

RECT Win32Window::ClientBounds() const {
  RECT frame{};
  GetClientRect(window_handle_, &frame);
  return frame;
}

// The child is reparented, sized to the full client area and given focus. WM_SIZE and WM_ACTIVATE
// keep it sized and focused after that.
void Win32Window::EmbedChild(HWND content) {
  child_content_ = content;
  SetParent(content, window_handle_);
  const RECT frame = ClientBounds();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
             TRUE);
  SetFocus(content);
}

bool Win32Window::Reveal() { return ShowWindow(window_handle_, SW_SHOWNORMAL) != 0; }

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // The handle is cleared first so that EndWindow does not call DestroyWindow on a window that
      // is already being destroyed.
      window_handle_ = nullptr;
      EndWindow();
      if (quit_when_closed_) PostQuitMessage(0);
      return 0;
    case kDpiChanged: {
      // For this message, lparam points to the rectangle the system suggests for the new DPI.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      const RECT frame = ClientBounds();
      if (child_content_)
        MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, TRUE);
      return 0;
    }
    case WM_ACTIVATE:
      if (child_content_) SetFocus(child_content_);
      return 0;
    case kColorizationColorChanged:
      ApplySystemTheme(window);
      return 0;
  }
  // The message's own window: the stored handle is already clear for WM_NCDESTROY.
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroyed() {}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // Messages that arrive before WM_NCCREATE find no stored owner and fall through to default
  // handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    EnableFrameDpiScaling(window);
    owner->window_handle_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* owner = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return owner->HandleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

void ApplySystemTheme(HWND window) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return;
  // A stored value of 0 asks for a dark title bar; any nonzero value asks for a light one.
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
