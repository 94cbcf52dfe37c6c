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

# Slower than a second is judged on the input itself, not on how busy the machine was: libFuzzer
# measures wall time, so on a loaded machine a quick input can trip -timeout=1. When it reports a
# timeout, the saved input is replayed alone in the same binary (up to REPLAYS times, with a long
# timeout so that a truly endless input still stops); it fails when every replay takes over a
# second, or when a replay crashes or reports anything. Otherwise the input was starved, not slow:
# it is dropped and fuzzing goes on for the rest of the target's time.
REPLAYS=${REPLAYS:-5}
replay_is_slow() { # target input log -> 0 when the input really is slow (or fails on replay)
  local target=$1 input=$2 log=$3 i out ms
  for ((i = 1; i <= REPLAYS; i++)); do
    if ! out=$(build-fuzz/fuzz/fuzz_$target -runs=1 -timeout=60 "$input" 2>&1); then
      printf '%s\n' "$out" >> "$log"
      echo "replay $i of $input failed" >> "$log"
      return 0
    fi
    ms=$(printf '%s\n' "$out" | sed -n 's/^Executed .* in \([0-9][0-9]*\) ms$/\1/p' | tail -n 1)
    if [ -z "$ms" ]; then
      echo "replay $i of $input: no time reported" >> "$log"
      return 0
    fi
    echo "replay $i of $input: ${ms} ms" >> "$log"
    if [ "$ms" -le 1000 ]; then return 1; fi
  done
  return 0
}

fuzz_target() { # target -> 0 when it ran its time clean
  local target=$1 corpus=build-fuzz/corpus/$1 log=build-fuzz/fuzz_$1.log
  local run_log=build-fuzz/fuzz_$1.run.log fuzzed=0 started rc artifact
  mkdir -p "$corpus"
  : > "$log"
  while [ "$fuzzed" -lt "$RUN_SECONDS" ]; do
    started=$SECONDS
    rc=0
    # -timeout=1: an input slower than a second counts as a failure. -max_len covers a long paste.
    build-fuzz/fuzz/fuzz_$target "$corpus" "fuzz/corpus/$target" \
      -max_total_time=$((RUN_SECONDS - fuzzed)) -timeout=1 -max_len=8192 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/crashes/${target}-" -print_final_stats=1 \
      > "$run_log" 2>&1 || rc=$?
    fuzzed=$((fuzzed + SECONDS - started))
    cat "$run_log" >> "$log"
    if [ "$rc" -eq 0 ]; then
      grep -E "^stat::number_of_executed_units|^Done" "$run_log" || true
      break
    fi
    artifact=$(sed -n 's/^.*Test unit written to \(.*\)$/\1/p' "$run_log" | tail -n 1)
    if [ "$rc" -ne 70 ] || ! grep -q "ERROR: libFuzzer: timeout after" "$run_log" ||
        [[ "$artifact" != */"${target}-timeout-"* ]] || [ ! -f "$artifact" ]; then
      return 1
    fi
    if replay_is_slow "$target" "$artifact" "$log"; then
      echo "$artifact is slower than a second on its own" >> "$log"
      return 1
    fi
    echo "timeout on a loaded machine: $artifact replays in under a second; fuzzing goes on"
    rm -f "$artifact"
  done
  rm -f "$run_log"
}

failed=()
for target in records datetime tellit story; do
  echo "== fuzz_$target for ${RUN_SECONDS}s"
  if ! fuzz_target "$target"; then
    failed+=("$target")
    tail -n 60 "build-fuzz/fuzz_$target.log" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]} (inputs in build-fuzz/crashes)" >&2
  exit 1
fi
echo "fuzz.sh: every target ran ${RUN_SECONDS}s clean"
