#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
# --windows-host adds the mingw-w64 cross compilers and Wine, which only the tests of the
# Windows host use (scripts/test.sh asks for them); --desktop adds what the tests of the real
# program start it under (an X server, a window manager, a session bus with the accessibility
# bus, and the Python bindings and xdotool that use its window); --screenshots adds to those the
# picture tools scripts/screenshots.sh grabs the screens with; --fuzz adds clang with its
# libFuzzer (scripts/fuzz.sh asks for it).
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-pdf-dev
  nlohmann-json3-dev qcoro-qt6-dev libsqlite3-dev qtkeychain-qt6-dev
  libhpdf-dev libqpdf-dev libpng-dev libfontconfig-dev libssl-dev libxcb1-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  poppler-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsimdjson-dev
  fonts-material-design-icons-iconfont
)
for arg in "$@"; do
  case "$arg" in
    --windows-host) PACKAGES+=(g++-mingw-w64-x86-64 wine wine64) ;;
    --desktop) PACKAGES+=(xvfb openbox dbus at-spi2-core python3-pyatspi xdotool x11-utils) ;;
    --fuzz) PACKAGES+=(clang) ;;
    --screenshots)
      PACKAGES+=(xvfb openbox dbus at-spi2-core python3-pyatspi xdotool x11-utils imagemagick) ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
