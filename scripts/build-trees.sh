#!/usr/bin/env bash
# Builds the trees side by side (each its own output log, shown when it fails).
#   build-trees.sh BUILD JOBS DEPS
set -uo pipefail
build=$1 jobs=$2 deps=$3
mkdir -p "$build"

pids=() trees=(native win64 win32 fuzz-tree)
for tree in "${trees[@]}"; do
  make --no-print-directory "$tree" BUILD="$build" JOBS="$jobs" DEPS="$deps" \
    >"$build/$tree.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!trees[@]}"; do
  if wait "${pids[$i]}"; then
    echo "built ${trees[$i]}"
  else
    echo "building ${trees[$i]} failed:" >&2
    grep -E -A3 'error|Error' "$build/${trees[$i]}.log" | head -60 >&2
    status=1
  fi
done
exit $status
