#!/bin/sh
# The Windows build's tests under Wine: the Windows programs' own tests by
# ctest in the Windows build (in a Wine prefix made here, in a scratch
# folder, and removed after), then the console host driven in tmux panes by
# the Linux build's wine_console_tests (which makes a prefix of its own).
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

status=0
(cd "$windows_build" && ctest --output-on-failure -j "$jobs") || status=1
LINECHOP_WINDOWS_BUILD="$windows_build" "$linux_build/tests/wine_console_tests" || status=1
exit $status
