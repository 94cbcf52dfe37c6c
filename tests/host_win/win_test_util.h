#pragma once

// Helpers of the Windows host's tests: the stand-in embedding's event log, a message pump,
// and environment and registry values that are put back when a test ends.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host_win/stub_control.h"

namespace wintest {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Events() { return Lines(VelmoraStubEvents()); }

// The events that start with the prefix, in order.
inline std::vector<std::string> EventsStartingWith(const std::vector<std::string>& events,
                                                   const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& event : events)
    if (event.rfind(prefix, 0) == 0) found.push_back(event);
  return found;
}

// Dispatches this thread's messages until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(1);
  }
  return true;
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[1024];
    const DWORD length = GetEnvironmentVariableW(name, old, 1024);
    if (length > 0 && length < 1024) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// A value under HKEY_CURRENT_USER, set or removed for the test and restored afterwards.
class ScopedUserValue {
 public:
  ScopedUserValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type_, nullptr, &size) ==
        ERROR_SUCCESS) {
      old_.resize(size);
      RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type_, old_.data(), &size);
      had_ = true;
    }
  }
  ~ScopedUserValue() {
    if (had_)
      Write(type_, old_.data(), static_cast<DWORD>(old_.size()));
    else
      Remove();
  }
  ScopedUserValue(const ScopedUserValue&) = delete;
  ScopedUserValue& operator=(const ScopedUserValue&) = delete;

  void SetDword(DWORD value) { Write(REG_DWORD, &value, sizeof(value)); }
  void SetString(const std::wstring& value) {
    Write(REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str()); }

 private:
  void Write(DWORD type, const void* data, DWORD size) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type, data, size);
  }

  std::wstring key_;
  std::wstring name_;
  DWORD type_ = 0;
  std::vector<unsigned char> old_;
  bool had_ = false;
};

// The folder of this test program, where velmora.exe and the stand-in DLLs are.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

}  // namespace wintest
