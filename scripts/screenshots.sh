#!/usr/bin/env bash
# Makes the set of pictures of the real program: build/bin/velmora under Xvfb with the openbox
# window manager, at 1280x800 and at 700x900, in each mode (warranty, shop, both), from an empty
# store through the first-run dialogs, with the demo vehicles and with 10,000 generated jobs;
# scripts/screenshots.py walks every screen and grabs each one with ImageMagick. SIZES lists the
# window sizes (by default 1280x800, 700x900 and 640x480).
#
#   scripts/screenshots.sh [output folder]      (default: build/screenshots-real)
#
# Like scripts/run.sh it first installs what is missing (the packages of install-deps.sh
# --screenshots) and builds the program with the small tool that writes the stores
# (velmora_seed_store), through ccache when there is one, on JOBS cores (all by default);
# NO_BUILD=1 uses the build as it is. DISPLAY_NUMBER picks the X display
# (by default a free one). ONLY=<size>-<mode>-<scenario> (a glob, e.g. "700x900-shop-*") limits
# the run.
#
# The cloud pictures (scenario "cloud") need the cloud tests' peers (scripts/install-peers.sh
# build/npm/peers) and a second build, CLOUD_BUILD (default build-cloudshots), whose cloud
# addresses are those peers on fixed loopback ports (CLOUD_AUTH_PORT, CLOUD_FIRESTORE_PORT);
# the peers run for the pictures only. Without the peers that scenario is skipped.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
if [ -z "${NO_BUILD:-}" ]; then
  bash "$ROOT/scripts/install-deps.sh" --screenshots
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON \
    "${launcher[@]}" >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target velmora app velmora_seed_store
fi
OUT="${1:-$BUILD/screenshots-real}"
export VELMORA_BIN="$BUILD/bin/velmora" VELMORA_SEED_STORE="$BUILD/bin/velmora_seed_store"

for tool in Xvfb openbox import xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --screenshots"; exit 1; }
done
[ -x "$VELMORA_BIN" ] && [ -x "$VELMORA_SEED_STORE" ] || {
  echo "not built: $VELMORA_BIN, $VELMORA_SEED_STORE"
  exit 1
}

mkdir -p "$OUT"
status=0
for size in ${SIZES:-1280x800 700x900 640x480}; do
  /usr/bin/python3 "$ROOT/scripts/screenshots.py" "$OUT" "$size" "${ONLY:-*}" || status=1
done

# ---- the cloud pictures ----
wanted=""
for size in 1280x800 700x900; do
  # shellcheck disable=SC2053
  [[ "$size-shop-cloud" == ${ONLY:-*} ]] && wanted=1
done
CLOUD_BUILD="${CLOUD_BUILD:-$ROOT/build-cloudshots}"
peers=""
for dir in "$BUILD/npm/peers" "$CLOUD_BUILD/npm/peers"; do
  if [ -x "$dir/node_modules/.bin/firebase" ]; then peers="$dir/node_modules"; break; fi
done
if [ -z "$wanted" ]; then
  :
elif [ -z "$peers" ]; then
  echo "cloud pictures skipped: the cloud peers are not installed" \
    "(scripts/install-peers.sh $BUILD/npm/peers installs them)"
else
  auth_port="${CLOUD_AUTH_PORT:-39155}"
  firestore_port="${CLOUD_FIRESTORE_PORT:-39165}"
  if [ -z "${NO_BUILD:-}" ]; then
    cmake -S "$ROOT" -B "$CLOUD_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_TESTS=ON "${launcher[@]}" -DVELMORA_CLOUD_API_KEY=shots-key \
      -DVELMORA_CLOUD_PROJECT_ID=demo-test \
      -DVELMORA_IDENTITY_TOOLKIT_URL="http://127.0.0.1:$auth_port/identitytoolkit.googleapis.com/v1" \
      -DVELMORA_SECURE_TOKEN_URL="http://127.0.0.1:$auth_port/securetoken.googleapis.com/v1" \
      -DVELMORA_FIRESTORE_HOST="127.0.0.1:$firestore_port" >/dev/null
    cmake --build "$CLOUD_BUILD" -j "${JOBS:-$(nproc)}" --target velmora app velmora_seed_store
  fi
  state="$CLOUD_BUILD/cloud_peers"
  trap 'bash "$ROOT/tests/cloud/peers.sh" stop "$state"' EXIT
  AUTH_PORT=$auth_port FIRESTORE_PORT=$firestore_port \
    bash "$ROOT/tests/cloud/peers.sh" start "$peers" "$state"
  for size in 1280x800 700x900; do
    VELMORA_BIN="$CLOUD_BUILD/bin/velmora" VELMORA_SEED_STORE="$CLOUD_BUILD/bin/velmora_seed_store" \
      VELMORA_CLOUD_PEERS="$state" /usr/bin/python3 "$ROOT/scripts/screenshots.py" "$OUT" "$size" \
      "${ONLY:-*}" || status=1
  done
fi
echo "pictures in $OUT"
exit $status
