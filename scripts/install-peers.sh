#!/usr/bin/env bash
# Installs the cloud tests' local peers (npm, pinned; Node.js is the machine's) under the given
# folder of a build tree, once: a folder that already holds these versions is left as it is.
# The tests start and stop them on free loopback ports. Usage: install-peers.sh DIR
set -euo pipefail
dir=${1:?usage: install-peers.sh DIR}
peers="firebase-tools@15.34.2 @firestore-emulator/server@0.3.15 @google-cloud/firestore@7.11.6"
if [ "$(cat "$dir/installed.txt" 2>/dev/null)" = "$peers" ]; then exit 0; fi
mkdir -p "$dir"
# shellcheck disable=SC2086
npm install --prefix "$dir" --no-audit --no-fund --no-save --loglevel=error $peers \
  > "$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }
echo "$peers" > "$dir/installed.txt"
