#pragma once

// The top-level window base class of the Windows host. Its hooks (HandleMessage, OnCreated,
// OnDestroyed) let the main window add to the window procedure.

#include <windows.h>

#include <string>

class Win32Window {
 public:
  struct Point {
    int x = 0;
    int y = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the hidden window at the origin and size in logical pixels, scaled for the
  // monitor nearest the origin; true when it exists and OnCreated succeeded.
  bool Open(const std::wstring& title, const Point& origin, const Size& size);
  // Ends the native window (running OnDestroyed).
  void Close();
  RECT ClientBounds() const;
  // Makes the content window the only child, filling the client area.
  void EmbedChild(HWND content);
  void SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }
  // Shows the window; true when ShowWindow reports success.
  bool Reveal();
  HWND GetHandle() const { return window_handle_; }

  // The host's window-class name.
  static const wchar_t* ClassName();

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  virtual bool OnCreated();
  virtual void OnDestroyed();

 private:
  friend LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept;

  // OnDestroyed, DestroyWindow when a window is left, and the class unregistered once no
  // window object is left.
  void EndWindow();

  bool quit_when_closed_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

// The window procedure of the host's window class: hands every message after WM_NCCREATE to
// the window's Win32Window.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Dark or light title bar after the user's app colour setting; left alone when it is unset.
void ApplySystemTheme(HWND window);
