#pragma once

// Work over many records shared among a few threads: each thread takes one run of neighbouring
// items and writes only its own results, so the threads share nothing they change.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Below this many items the work stays on the calling thread: starting threads would cost more
// than it saves.
constexpr size_t kManyRecords = 256;

// How many parts `n` items are shared among: one below kManyRecords, else one per hardware
// thread, at most four.
inline size_t partsFor(size_t n) {
  if (n < kManyRecords) return 1;
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Runs work(from, to) over [0, n) in partsFor(n) runs of neighbouring items: the first on the
// calling thread, each other on a thread of its own. Returns once every run has ended, and then
// throws the first run's failure, if any.
template <class Work>
void inParts(size_t n, const Work& work) {
  const size_t parts = partsFor(n);
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&](size_t k) {
    try {
      work(n * k / parts, n * (k + 1) / parts);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  for (size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back(run, k);
    } catch (const std::system_error&) {  // no thread to be had: this one does that run too
      run(k);
    }
  }
  run(0);
  for (std::thread& h : helpers) h.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}
