#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize and
# runs the whole suite there, leak checking on. Any sanitizer report fails its test. Leaks that lie
# wholly inside system libraries (their own caches) are listed in scripts/lsan.supp.
# The Windows host is left out: it is cross-built with MinGW, which has no sanitizers, and runs
# under Wine. Extra arguments go to ctest (e.g. -R Records).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3}
bash scripts/install-deps.sh --desktop

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF -DVELMORA_WINDOWS_HOST=OFF >/dev/null

# The npm packages (protocol files, cloud test peers) are shared with the main build when it has
# them; otherwise the build installs the protocol files here, and the cloud peers are installed
# here while it runs.
if [ ! -e build-sanitize/npm ] && [ -d build/npm ]; then
  ln -s "$(cd build/npm && pwd -P)" build-sanitize/npm
fi
bash scripts/install-peers.sh build-sanitize/npm/peers &
peers_pid=$!
cmake --build build-sanitize -j "$JOBS"
wait "$peers_pid"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:malloc_context_size=60:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
ctest --test-dir build-sanitize --output-on-failure -j "$JOBS" --timeout 900 "$@"
