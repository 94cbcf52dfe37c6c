#pragma once

// The top-level window base class. Its hooks (HandleMessage, OnCreated, OnDestroyed) are
// the seam between the host and a window system; this build carries the Linux backend over
// Qt, where a window handle is the top-level QWidget and a message is a QEvent.

#include <QString>

class QEvent;
class QWidget;

using NativeWindow = QWidget*;
using WindowMessage = QEvent*;

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The window's rectangle in physical pixels: the logical origin and size times dpi / 96,
// each truncated toward zero.
Rect ScaleWindowRect(Point origin, Size size, int dpi);

// The window's rectangle (its client area) kept where it is when it lies, with its frame, inside
// `area`, the screen's space for windows; otherwise shrunk to fit there and moved the least
// that brings it in. `frame` holds the frame's width on each side (left, top, right, bottom).
Rect FitWindowRect(Rect window, Rect area, Rect frame = {});

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the hidden window at the origin and size in logical pixels, scaled for the
  // monitor nearest the origin; true when it exists and OnCreated succeeded.
  bool Open(const QString& title, Point origin, Size size);
  // Ends the native window (running OnDestroyed).
  void Close();
  // The client area in physical pixels.
  Rect ClientBounds() const;
  void EmbedChild(NativeWindow child);
  void SetQuitWhenClosed(bool quit_when_closed);
  // Shows the window; true when it is now visible.
  bool Reveal();
  NativeWindow GetHandle() const { return window_handle_; }

 protected:
  // True when the message was consumed; otherwise the window system's default handling runs.
  virtual bool HandleMessage(NativeWindow window, WindowMessage message);
  virtual bool OnCreated();
  virtual void OnDestroyed();

 private:
  friend bool HostWindowProc(NativeWindow window, WindowMessage message);
  friend class HostNativeWindow;

  // Fits the shown window, frame included, into its screen's space for windows.
  void FitToScreen();
  // The window is never made smaller than the least size its content works at.
  void FollowContentMinimum();

  bool quit_when_closed_ = false;
  // Shown, and its frame not yet measured: fitted again once the window manager has framed it.
  bool fit_pending_ = false;
  NativeWindow window_handle_ = nullptr;
  NativeWindow child_content_ = nullptr;
};

// The window procedure: hands each message of a host window to its Win32Window.
bool HostWindowProc(NativeWindow window, WindowMessage message);

// Follows the system's light or dark setting for the title bar where the window system
// leaves that to the program; on Linux the window manager draws it.
void ApplySystemTheme(NativeWindow window);
