# Shared by the package tests (sourced): a split of the sample in a fresh
# directory by a given program, and the check of its pieces.

# split_sample PROGRAM DIRECTORY: copies the sample into DIRECTORY, runs
# PROGRAM notes.txt/nt/100 there with no terminal at all (in a session of its
# own, so that it never takes over the terminal of whoever runs the tests)
# and checks the three pieces line by line.
split_sample() {
    program=$1
    directory=$2
    mkdir -p "$directory"
    cp "$source_dir/samples/NOTES.TXT" "$directory/notes.txt"
    detach=
    if command -v setsid > /dev/null 2>&1; then detach="setsid -w"; fi
    (cd "$directory" && $detach "$program" notes.txt/nt/100 > run.log 2>&1 < /dev/null)
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $program ended with status $status"; cat "$directory/run.log"; return 1
    fi
    expect_piece "$directory" NT001.OUT 1 100 || return 1
    expect_piece "$directory" NT002.OUT 101 200 || return 1
    expect_piece "$directory" NT003.OUT 201 250 || return 1
    if [ -e "$directory/NT004.OUT" ]; then echo "FAIL: a fourth piece"; return 1; fi
    echo "ok: $program split the sample into NT001.OUT to NT003.OUT"
}

expect_piece() {
    if ! sed -n "$3,$4p" "$1/notes.txt" | cmp -s - "$1/$2"; then
        echo "FAIL: $2 is not lines $3 to $4 of the sample"; return 1
    fi
}

# must_have ROOT PATH...: every path is a file under ROOT.
must_have() {
    root=$1
    shift
    for path in "$@"; do
        if [ ! -f "$root/$path" ]; then echo "FAIL: $path is not installed under $root"; return 1; fi
    done
}
