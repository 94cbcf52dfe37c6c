#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The GUI entry: opens the window, runs the message loop and returns the process exit code
// (0 after the window closed, 1 when the window or the engine's view could not be created).
// Its arguments are not used; the command line is read again.
int RunHost(HINSTANCE instance, HINSTANCE previous, wchar_t* command_line, int show_command);

// Gives a process started from a debugger without a console its own console for standard
// output and error.
void OpenDebugConsole();

// The process arguments after the program name, as UTF-8; an argument that is not valid
// UTF-16 stays in its place as an empty text.
std::vector<std::string> CollectLaunchArguments();

// UTF-16 to UTF-8 of at most the first 32,767 units; empty for null or invalid input (an
// unpaired surrogate).
std::string WideToUtf8(const wchar_t* wide);
