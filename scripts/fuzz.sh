#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [SECONDS]   (default 60 for each target)
# Builds the libFuzzer targets of fuzz/ with clang (coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each for SECONDS, starting from the seeds in
# fuzz/corpus. Fails on any crash, sanitizer report, failed check or input that takes longer than
# a second. What the runs find is kept in build-fuzz/corpus for the next run; a failing input is
# written to build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-60}
if ! [ "$RUN_SECONDS" -ge 1 ] 2>/dev/null; then
  echo "fuzz.sh: SECONDS must be a whole number of at least 1" >&2
  exit 2
fi
JOBS=${JOBS:-3}
bash scripts/install-deps.sh --fuzz
CXX_CLANG=${CXX_CLANG:-$(command -v clang++ || true)}
if [ -z "$CXX_CLANG" ]; then
  echo "fuzz.sh: clang++ is needed for libFuzzer (apt-get install clang)" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags+=" -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja "${launcher[@]}" -DCMAKE_CXX_COMPILER="$CXX_CLANG" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_WINDOWS_HOST=OFF -DVELMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$JOBS" --target fuzz_all

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
mkdir -p build-fuzz/crashes
failed=()
for target in records datetime tellit story; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${RUN_SECONDS}s"
  # -timeout=1: an input slower than a second counts as a failure. -max_len covers a long paste.
  if ! build-fuzz/fuzz/fuzz_$target "$corpus" "fuzz/corpus/$target" \
      -max_total_time="$RUN_SECONDS" -timeout=1 -max_len=8192 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/crashes/${target}-" -print_final_stats=1 \
      > "build-fuzz/fuzz_$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "build-fuzz/fuzz_$target.log" >&2
  else
    grep -E "^stat::number_of_executed_units|^Done" "build-fuzz/fuzz_$target.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]} (inputs in build-fuzz/crashes)" >&2
  exit 1
fi
echo "fuzz.sh: every target ran ${RUN_SECONDS}s clean"
