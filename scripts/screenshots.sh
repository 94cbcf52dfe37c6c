#!/usr/bin/env bash
# Makes the set of pictures of the real program: it starts build/bin/velmora under Xvfb with the
# openbox window manager at 1280x800 and at 700x900, in each mode (warranty, shop, both), from an
# empty store through the first-run dialogs, with the demo vehicles and with 10,000 generated
# jobs, and grabs every screen it walks through (scripts/screenshots.py) with ImageMagick.
#
#   scripts/screenshots.sh [output folder]      (default: build/screenshots-real)
#
# Like scripts/run.sh it first installs what is missing (with the packages of install-deps.sh
# --screenshots) and builds the program, with the small tool that writes the stores
# (velmora_seed_store); NO_BUILD=1 uses the build as it is. DISPLAY_NUMBER picks the X display
# (25). ONLY=<size>-<mode>-<scenario> (a glob, e.g. "700x900-shop-*") limits the run.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
if [ -z "${NO_BUILD:-}" ]; then
  bash "$ROOT/scripts/install-deps.sh" --screenshots
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON \
    >/dev/null
  cmake --build "$BUILD" --target velmora app velmora_seed_store
fi
OUT="${1:-$BUILD/screenshots-real}"
NUM="${DISPLAY_NUMBER:-25}"
ONLY="${ONLY:-*}"
VELMORA="$BUILD/bin/velmora"
SEED="$BUILD/bin/velmora_seed_store"

for tool in Xvfb openbox import xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --screenshots"; exit 1; }
done
[ -x "$VELMORA" ] && [ -x "$SEED" ] || { echo "not built: $VELMORA, $SEED"; exit 1; }
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$BUS_LAUNCHER" ] || BUS_LAUNCHER=/usr/lib/at-spi2-core/at-spi-bus-launcher

mkdir -p "$OUT"
WORK="$(mktemp -d)"
XVFB=""
WM=""
cleanup() {
  [ -n "$WM" ] && kill "$WM" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The program's window is maximised by the window manager, as a user would on a workshop PC.
cat >"$WORK/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application title="Velmora by Stavenor" type="normal">
      <maximized>yes</maximized>
    </application>
  </applications>
</openbox_config>
EOF

start_display() {
  Xvfb ":$NUM" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$NUM" ] && break; sleep 0.1; done
  DISPLAY=":$NUM" openbox --config-file "$WORK/rc.xml" >/dev/null 2>&1 &
  WM=$!
  sleep 1
}

stop_display() {
  kill "$WM" "$XVFB" 2>/dev/null || true
  wait "$WM" "$XVFB" 2>/dev/null || true
  WM=""
  XVFB=""
  rm -f "/tmp/.X11-unix/X$NUM" "/tmp/.X$NUM-lock"
}

# run <size> <mode> <scenario>: a fresh home, its store, the program and the walk through it.
run() {
  local size="$1" mode="$2" scenario="$3" name="$1-$2-$3"
  # shellcheck disable=SC2053
  [[ "$name" == $ONLY ]] || return 0
  echo "$name"
  local home="$WORK/home-$name"
  mkdir -p "$home"
  case "$scenario" in
    demo) "$SEED" "$home" "$mode" demo "Tia Moreno" ;;  # a technician: others' steps disabled
    many) "$SEED" "$home" "$mode" 10000 ;;
  esac
  DISPLAY=":$NUM" HOME="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    SCREEN="$size" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    dbus-run-session -- bash -c '
      "$0" --launch-immediately >/dev/null 2>&1 &
      sleep 1
      "$1" >"$2/velmora.log" 2>&1 &
      app=$!
      /usr/bin/python3 "$3" "$4" "$5" "$6" "$7" || echo "  (the walk failed; see $2/velmora.log)"
      kill $app 2>/dev/null
      wait $app 2>/dev/null
      true
    ' "$BUS_LAUNCHER" "$VELMORA" "$home" "$ROOT/scripts/screenshots.py" "$OUT" "$name" \
      "$scenario" "$mode"
}

for size in 1280x800 700x900; do
  start_display "$size"
  for mode in warranty shop both; do
    for scenario in first-run demo many; do
      run "$size" "$mode" "$scenario"
    done
  done
  stop_display
done
echo "pictures in $OUT"
