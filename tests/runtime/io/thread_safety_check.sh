#!/bin/sh
# The engine's locks as Clang's -Wthread-safety checks them: every file of
# runtime/io compiled for its warnings alone, any warning an error.
# Usage: thread_safety_check.sh CLANGXX SOURCE_DIR; skipped (77) without clang.
clang="$1"
root="$2"
if [ -z "$clang" ] || ! command -v "$clang" >/dev/null 2>&1; then
  echo "clang++ is not installed"
  exit 77
fi
status=0
for source in "$root"/runtime/io/*.cpp "$root"/host/piece_directory.cpp; do
  "$clang" -std=c++20 -fsyntax-only -Wall -Wextra -Wthread-safety -Wthread-safety-beta -Werror -I"$root" "$source" ||
    status=1
done
exit $status
