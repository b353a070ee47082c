#!/bin/sh
# The Windows build's tests under Wine, in a Wine prefix made here in a
# scratch folder and removed after, side by side:
# - the Windows programs' own tests, by ctest in the Windows build (the
#   file calls, the host, the layers above it, the programs' imports);
# - every whole-run case of tests/cases run by linechop-sim.exe, held by the
#   Linux build's case runner to the same golden files;
# - linechop-sim.exe beside the Linux build's linechop-sim (the same pieces
#   for random inputs, the file faults) and linechop.exe in tmux panes
#   (wine_runs_tests, built for Linux);
# - the console host driven in tmux panes (wine_console_tests, which makes
#   a prefix of its own).
# Each part's output is printed when all are done.
# Usage: run_under_wine.sh WINDOWS_BUILD LINUX_BUILD [JOBS]
set -eu
windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
jobs=${3:-2}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/linechop-wine.XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM
wineboot -i >/dev/null 2>&1
wineserver -w

export LINECHOP_WINDOWS_BUILD="$windows_build"
(cd "$windows_build" && ctest --output-on-failure -j "$jobs") >"$scratch/ctest.log" 2>&1 &
ctest=$!
LINECHOP_CASES_SIM="wine '$windows_build/linechop-sim.exe'" \
  "$linux_build/tests/linechop_tests" --gtest_filter='Case.*' --gtest_brief=1 >"$scratch/cases.log" 2>&1 &
cases=$!
"$linux_build/tests/wine_runs_tests" >"$scratch/runs.log" 2>&1 &
runs=$!
"$linux_build/tests/wine_console_tests" >"$scratch/console.log" 2>&1 &
console=$!

status=0
for part in ctest cases runs console; do
  eval "pid=\$$part"
  if wait "$pid"; then result=passed; else result=FAILED; status=1; fi
  echo "=== windows tests: $part ($result) ==="
  cat "$scratch/$part.log"
done
exit $status
