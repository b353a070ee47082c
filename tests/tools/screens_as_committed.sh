#!/bin/sh
# The README's pictures are what `make screens` draws now: drawn anew into a
# scratch folder, they must be the committed ones, byte for byte.
#   tests/screens_as_committed.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build_dir=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linechop-screens-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$source_dir/tools/make_screens.sh" "$build_dir" "$scratch" > /dev/null || exit 1
if ! diff -r "$source_dir/docs/screens" "$scratch" > /dev/null; then
    echo "docs/screens differs from what make screens draws now (run make screens and look at the pictures):" >&2
    diff -rq "$source_dir/docs/screens" "$scratch" >&2
    exit 1
fi
