#!/usr/bin/env bash
# The Wine side of the Windows host's tests, run by CTest:
#   wine-env.sh start DIR        a fresh prefix for this test run (copied from a template made
#                                once under DIR) and a wineserver that stays up
#   wine-env.sh run DIR PROGRAM  runs a Windows program in it; its output goes through a file,
#                                since Wine's background processes would hold CTest's pipe open
#   wine-env.sh stop DIR         ends the wineserver
set -euo pipefail
command=$1
dir=$2
shift 2
mkdir -p "$dir"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$dir/prefix"
wineserver=wineserver
command -v wineserver >/dev/null || wineserver=/usr/lib/wine/wineserver

# A fresh prefix copied from the template (made on first use), its wineserver kept up, and the
# prefix's background processes started once, outside any test.
start_prefix() {
  local template="$dir/template"
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    # Headless: the null graphics driver lets windows be created without a display.
    WINEPREFIX="$template" wineboot -i || return 1
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f ||
      return 1
    WINEPREFIX="$template" "$wineserver" -w
    touch "$template/.ready"
  fi
  "$wineserver" -k || true
  rm -rf "$WINEPREFIX"
  cp -a "$template" "$WINEPREFIX" || return 1
  "$wineserver" -p || return 1
  wine cmd /c exit 0
}

case "$command" in
start)
  # Wine's processes get the log, never CTest's pipe.
  if ! start_prefix </dev/null >>"$dir/start.log" 2>&1; then
    tail -n 30 "$dir/start.log" >&2
    exit 1
  fi
  ;;
run)
  log="$dir/run.$$.log"
  status=0
  wine "$@" >"$log" 2>&1 </dev/null || status=$?
  cat "$log"
  rm -f "$log"
  exit "$status"
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|run|stop DIR [PROGRAM ARGS...]" >&2
  exit 2
  ;;
esac
