#!/usr/bin/env bash
# Runs every test: the native tree directly, the x86_64 tree under Wine in a throwaway machine
# that is stopped (by its prefix, never by name) when the run ends, passed or not.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
jobs=$(nproc)

status=0
echo "== native tests"
ctest --test-dir "$build/native" --output-on-failure -j "$jobs" || status=1

echo "== product tree checks"
ctest --test-dir "$build/win32" --output-on-failure || status=1

echo "== fuzz targets"
"$here/run-fuzzers.sh" "$build" "${VRQ_FUZZ_SECONDS:-10}" || status=1

session=$(mktemp -d /tmp/vrq-wine.XXXXXX)
trap '"$here/wine-session.sh" stop "$session"' EXIT
echo "== preparing the Wine machine"
"$here/wine-session.sh" start "$session" || { echo "Wine could not be prepared; see above" >&2; exit 1; }
. "$here/wine-env.sh" "$session"

echo "== Windows tests under Wine"
ctest --test-dir "$build/win64" --output-on-failure -j "$jobs" || status=1

exit $status
