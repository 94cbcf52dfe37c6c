/*
 * Windows entry point; it hands all its arguments to RunHost.
 */
#include <windows.h>

#include "host/win32/run_host.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* command_line,
                      int show_command) {
  return RunHost(instance, previous, command_line, show_command);
}
