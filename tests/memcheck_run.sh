#!/bin/sh
# One whole run of linechop-sim under memcheck: the collision dialog (the
# old pieces deleted), the line-count prompt, a split into ten pieces.  Any
# memory error, and any block still allocated at the end, fails it.
#   memcheck_run.sh VALGRIND LINECHOP_SIM
set -eu
valgrind=$1
sim=$2
suppressions=$(cd "$(dirname "$0")" && pwd)/memcheck.supp
dir=$(mktemp -d "${TMPDIR:-/tmp}/linechop-memcheck.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
awk 'BEGIN { for (n = 1; n <= 1000; n++) printf "LINE %05d\r\n", n }' > IN.TXT
printf 'old piece\r\n' > SPLIT001.OUT
printf 'old piece\r\n' > SPLIT002.OUT

"$valgrind" --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  --suppressions="$suppressions" \
  "$sim" --keys '2Y100<Enter>' in.txt//5 > transcript.txt

grep -q 'Finshed.... there were  10  files SPLIT out of IN.TXT.' transcript.txt
[ "$(ls SPLIT*.OUT | wc -l)" -eq 10 ]
cat SPLIT0*.OUT | cmp -s - IN.TXT
echo "memcheck: no error, no leak"
