#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time on a copy of its seed
# corpus, in parallel, and prints the executions of each.  Fails on a crash.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/linechop-fuzz.XXXXXX")
status=0
pids=()
names=()
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name"
  [ -d "$top/fuzz/corpus/$name" ] && cp -r "$top/fuzz/corpus/$name/." "$work/$name/"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "FAILED: ${names[$i]} (log and crash input in $work)"
    tail -40 "$work/${names[$i]}.log"
  fi
done
for name in "${names[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | awk '{print $2}')
  echo "fuzz $name: ${runs:-?} executions in ${seconds}s"
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
