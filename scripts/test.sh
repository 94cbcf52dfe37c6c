#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows-host
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON >/dev/null

# The cloud tests' local peers (npm, pinned; Node.js is the machine's), installed once under the
# build tree while the build runs. The tests start and stop them on free loopback ports.
PEERS_DIR=build/npm/peers
PEERS="firebase-tools@15.34.2 @firestore-emulator/server@0.3.15 @google-cloud/firestore@7.11.6"
peers_install() {
  if [ "$(cat "$PEERS_DIR/installed.txt" 2>/dev/null)" = "$PEERS" ]; then return 0; fi
  mkdir -p "$PEERS_DIR"
  # shellcheck disable=SC2086
  npm install --prefix "$PEERS_DIR" --no-audit --no-fund --no-save --loglevel=error $PEERS \
    > "$PEERS_DIR/install.log" 2>&1 || { cat "$PEERS_DIR/install.log" >&2; return 1; }
  echo "$PEERS" > "$PEERS_DIR/installed.txt"
}
peers_install &
peers_pid=$!

cmake --build build
wait "$peers_pid"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
