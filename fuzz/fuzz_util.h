#pragma once

// Shared by the fuzz targets: a failed check aborts, so libFuzzer keeps the input as a crash.

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void fuzzFail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

inline void fuzzCheck(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fuzzFail(what, detail);
}

inline QString fuzzText(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}
