#pragma once

#include <string>
#include <vector>

// The host's entry once the toolkit exists: opens the window, runs the loop, and returns the
// process exit code (0 after the window closed, 1 when the window or engine failed, 3 when a
// signal ended it while changes could not be saved).
int RunHost();

// The process arguments after the program name, as UTF-8.
std::vector<std::string> CollectLaunchArguments();

// UTF-16 to UTF-8 of at most the first 32,767 units; empty for null or invalid input (an
// unpaired surrogate).
std::string WideToUtf8(const char16_t* wide);
