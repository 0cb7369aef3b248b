#!/usr/bin/env bash
# Runs every fuzz target of the fuzz tree for a bounded time. By default each works on a scratch
# copy of its seed corpus (libFuzzer adds what it finds to the corpus it is given; the
# repository's stays as it is); with --grow each works on fuzz/corpus/<target> itself, which
# keeps what it finds. Any crash, hang, leak, sanitizer report or allocation beyond the limits
# fails the run; the inputs that did it are copied to BUILD/fuzz-findings.
#   run-fuzzers.sh BUILD [SECONDS] [--grow]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
grow=${3:-}

# No single allocation above 512 MiB (a package expands to 256 MiB at most), 2 GiB in all.
limits=(-malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=10)

status=0
for fuzzer in "$build"/fuzz/bin/*_fuzzer; do
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  if [ "$grow" = --grow ]; then
    corpus="$top/fuzz/corpus/$name"
    mkdir -p "$corpus"
  else
    corpus="$work/corpus"
    cp -r "$top/fuzz/corpus/$name" "$corpus"
  fi
  before=$(ls "$corpus" | wc -l)
  if "$fuzzer" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
       -artifact_prefix="$work/" "$corpus" >"$work/log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$work/log" | awk '{print $2}')
    if [ "$grow" = --grow ]; then
      echo "fuzz $name: $runs runs, no findings, corpus $before -> $(ls "$corpus" | wc -l) files"
    else
      echo "fuzz $name: $runs runs, no findings"
    fi
  else
    echo "fuzz $name: FAILED" >&2
    tail -40 "$work/log" >&2
    mkdir -p "$build/fuzz-findings"
    cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$work"/slow-unit-* "$build/fuzz-findings/" 2>/dev/null
    status=1
  fi
  rm -rf "$work"
done
exit $status
