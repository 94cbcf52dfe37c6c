/*
 * Starts the Windows host. It attaches to the parent's console, or opens one under a debugger. It
 * then initialises COM, builds the engine project with the launch arguments converted to UTF-8,
 * and opens the window. Messages are pumped until WM_QUIT, and COM is uninitialised before
 * returning.
 */
#include "host/win32/run_host.h"

#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "host/win32/host_window.h"

namespace {

constexpr size_t kMaxArgumentUnits = 0x7fff;

}  // namespace

std::string WideToUtf8(const wchar_t* wide) {
  if (!wide) return {};
  // At most 32,767 units are read; anything after that is cut off.
  const int length = static_cast<int>(wcsnlen(wide, kMaxArgumentUnits));
  // The first call, with no buffer, returns the byte count needed. With WC_ERR_INVALID_CHARS, an
  // unpaired surrogate makes the call return 0, which becomes an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0,
                                       nullptr, nullptr);
  if (size == 0) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, utf8.data(), size, nullptr,
                          nullptr) == 0)
    return {};
  return utf8;
}

std::vector<std::string> CollectLaunchArguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // Argument 0 is the program path and is skipped. LocalFree releases the array that
  // CommandLineToArgvW allocated.
  if (!arguments) return {};
  std::vector<std::string> converted;
  for (int i = 1; i < count; ++i) converted.push_back(WideToUtf8(arguments[i]));
  LocalFree(arguments);
  return converted;
}

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  FILE* stream = nullptr;
  if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  // Keeps the C++ streams in step with the C streams just reopened on the console.
  std::ios::sync_with_stdio(true);
  VelmoraDesktopResyncOutputStreams();
}

int RunHost(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // A new console is opened only when there is no parent console to attach to and a debugger is
  // present.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  velmora::win32::EngineProject project(L"data");
  project.entrypoint_arguments = CollectLaunchArguments();

  auto window = std::make_unique<HostWindow>(project);
  if (!window->Open(L"Velmora by Stavenor", {10, 10}, {1280, 720})) return 1;
  window->SetQuitWhenClosed(true);

  MSG message;
  // The loop ends when GetMessageW retrieves WM_QUIT.
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  // The function returns 0 whenever the loop ends, whatever exit code the quit message carried.
  return 0;
}
