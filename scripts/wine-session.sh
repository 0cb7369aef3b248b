#!/usr/bin/env bash
# A throwaway Wine machine for one test run.
#
#   wine-session.sh start ROOT   create ROOT/prefix (a clean machine) and ROOT/template (a copy
#                                of it for tests that need a machine of their own), start a
#                                persistent wineserver and warm the prefix
#   wine-session.sh stop ROOT    stop that prefix's wineserver (only ours) and remove ROOT
#   wine-session.sh resume ROOT  like start, but keep a machine that is already there
#   wine-session.sh halt ROOT    stop the wineserver and keep the machine
#
# Everything Wine prints goes to ROOT/wine.log: Wine's background services inherit the first
# wine process's stdout, and a test runner waiting for that pipe would never finish.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?start or stop}
root=${2:?session folder}

# shellcheck source=wine-env.sh
. "$here/wine-env.sh" "$root"

stop_server() {
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
}

case "$cmd" in
  resume)
    if [ -f "$root/.ready" ]; then
      (wineserver -p && wine cmd /c exit) </dev/null >>"$root/wine.log" 2>&1
      exit 0
    fi
    ;&
  start)
    rm -rf "$root"
    mkdir -p "$root" "$HOME"
    {
      wineboot -i
      # A crash under a display must never block on a dialog.
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      wineserver -w
    } </dev/null >>"$root/wine.log" 2>&1
    # The registry reaches its files only when the server exits: copy after that.
    cp -a "$WINEPREFIX" "$root/template"
    (wineserver -p && wine cmd /c exit) </dev/null >>"$root/wine.log" 2>&1
    touch "$root/.ready"
    ;;
  halt)
    stop_server
    ;;
  stop)
    stop_server
    rm -rf "$root"
    ;;
  *)
    echo "wine-session.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
