#!/usr/bin/env bash
# make run: the setup engine under Wine, in a machine of its own under the build folder that is
# kept between runs (so that one run can install and the next update); remove it to start over.
# The shell sees only 8 bits of an exit code, so a small Windows runner reports all 32; it waits
# without bound (VRQ_RUN_TIMEOUT_MS=N ends the engine after N ms, and says "timed out").
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift

session=$build/wine-run
trap '"$here/wine-session.sh" halt "$session"' EXIT
"$here/wine-session.sh" resume "$session" || exit 1
. "$here/wine-env.sh" "$session"

wine "$build/win64/bin/exitcode.exe" --timeout-ms "${VRQ_RUN_TIMEOUT_MS:-0}" "$build/win64/bin/setup_rx_pro.exe" "$@"
