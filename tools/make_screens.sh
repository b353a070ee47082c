#!/bin/sh
# Pictures of the main screens for the README, drawn by linechop-sim on
# copies of the bundled sample at a fixed time of day (the splash's field of
# dots follows the clock), so that the same program draws the same pictures.
#   tools/make_screens.sh BUILD_DIR OUTPUT_DIR
set -eu
build_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
sim=$build_dir/linechop-sim
[ -x "$sim" ] || { echo "no $sim: build first" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linechop-screens.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# picture NAME [linechop-sim options and the command tail]: one run in a
# fresh copy of the sample (notes.txt) and of the sample eight times over
# (long.txt), its picture in OUTPUT_DIR/NAME.svg.
picture() {
    name=$1
    shift
    rm -rf "$scratch/run"
    mkdir "$scratch/run"
    cp "$source_dir/samples/NOTES.TXT" "$scratch/run/notes.txt"
    for copy in 1 2 3 4 5 6 7 8; do cat "$source_dir/samples/NOTES.TXT"; done > "$scratch/run/long.txt"
    if [ "$name" = collision ]; then printf 'an old piece\r\n' > "$scratch/run/NT001.OUT"; fi
    (cd "$scratch/run" && "$sim" --time 10:13:17.00 --svg "$out/$name.svg" "$@" > /dev/null) || true
    [ -s "$out/$name.svg" ] || { echo "no picture $name.svg" >&2; exit 1; }
    echo "$out/$name.svg"
}

picture splash --svg-wait 1 notes.txt/nt/100
# A frame of the progress line well into the split (the splash draws frame 1).
picture progress --svg-progress 3 long.txt/nt/300
grep -q 'Creating' "$out/progress.svg" && ! grep -q 'Finshed' "$out/progress.svg" ||
    { echo "progress.svg does not show the split under way" >&2; exit 1; }
picture report notes.txt/nt/100
picture collision --keys q --svg-wait 2 notes.txt/nt/100
picture line-count --keys '100<Enter>' --svg-wait 2 notes.txt/nt/10
picture usage
