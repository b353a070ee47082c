#!/bin/sh
# make install with PREFIX into a temporary prefix: the program, linechop-sim,
# the manual page and the help files land there, and the installed programs
# split the sample.   install_test.sh SOURCE_DIR BUILD_DIR
source_dir=$1
build_dir=$2
. "$source_dir/tests/package/split_check.sh"
unset MAKEFLAGS MFLAGS MAKELEVEL
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linechop-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
if ! make -s -C "$source_dir" install BUILD="$build_dir" PREFIX="$prefix" > "$scratch/install.log" 2>&1; then
    echo "FAIL: make install"; cat "$scratch/install.log"; exit 1
fi
must_have "$prefix" bin/linechop bin/linechop-sim share/man/man1/linechop.1 \
    share/doc/linechop/LINECHOP.DOC share/doc/linechop/TRIMLINE.DOC || exit 1
for program in linechop linechop-sim; do
    if [ ! -x "$prefix/bin/$program" ]; then echo "FAIL: bin/$program is not executable"; exit 1; fi
done
unexpected=$(cd "$prefix" && find . -type f | sort | grep -v -x -e ./bin/linechop -e ./bin/linechop-sim \
    -e ./share/man/man1/linechop.1 -e ./share/doc/linechop/LINECHOP.DOC -e ./share/doc/linechop/TRIMLINE.DOC)
if [ -n "$unexpected" ]; then echo "FAIL: installed besides: $unexpected"; exit 1; fi
cmp -s "$prefix/share/doc/linechop/LINECHOP.DOC" "$source_dir/docs/LINECHOP.DOC" || { echo "FAIL: LINECHOP.DOC differs"; exit 1; }

split_sample "$prefix/bin/linechop-sim" "$scratch/sim" || exit 1
split_sample "$prefix/bin/linechop" "$scratch/real" || exit 1
