#!/usr/bin/env bash
# Makes the set of pictures of the real program: build/bin/velmora under Xvfb with the openbox
# window manager, at 1280x800 and at 700x900, in each mode (warranty, shop, both), from an empty
# store through the first-run dialogs, with the demo vehicles and with 10,000 generated jobs;
# scripts/screenshots.py walks every screen and grabs each one with ImageMagick.
#
#   scripts/screenshots.sh [output folder]      (default: build/screenshots-real)
#
# Like scripts/run.sh it first installs what is missing (the packages of install-deps.sh
# --screenshots) and builds the program with the small tool that writes the stores
# (velmora_seed_store), through ccache when there is one, on JOBS cores (all by default);
# NO_BUILD=1 uses the build as it is. DISPLAY_NUMBER picks the X display
# (by default a free one). ONLY=<size>-<mode>-<scenario> (a glob, e.g. "700x900-shop-*") limits
# the run.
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
for size in 1280x800 700x900; do
  /usr/bin/python3 "$ROOT/scripts/screenshots.py" "$OUT" "$size" "${ONLY:-*}" || status=1
done
echo "pictures in $OUT"
exit $status
