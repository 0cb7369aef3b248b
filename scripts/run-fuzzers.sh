#!/usr/bin/env bash
# Runs every fuzz target of the fuzz tree for a bounded time on a scratch copy of its seed
# corpus (libFuzzer adds what it finds to the corpus it is given; the repository's stays as it
# is). Any crash, hang, leak or sanitizer report fails the run.
#   run-fuzzers.sh BUILD [SECONDS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}

status=0
for fuzzer in "$build"/fuzz/bin/*_fuzzer; do
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  cp -r "$top/fuzz/corpus/$name" "$work/corpus"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz $name: $(grep -m1 'stat::number_of_executed_units' "$work/log" | awk '{print $2}') runs, no findings"
  else
    echo "fuzz $name: FAILED" >&2
    tail -40 "$work/log" >&2
    mkdir -p "$build/fuzz-findings"
    cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$build/fuzz-findings/" 2>/dev/null
    status=1
  fi
  rm -rf "$work"
done
exit $status
