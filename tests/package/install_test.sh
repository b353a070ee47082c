#!/bin/sh
# make install with PREFIX into a temporary prefix: the program, linechop-sim,
# their compressed manual pages (which man finds there and mandoc -Tlint
# passes), the help files, the copyright file, the changelog and the bash
# completion land there, the installed completion completes as it should,
# the project configures without GoogleTest, and the installed programs
# split the sample.
#   install_test.sh SOURCE_DIR BUILD_DIR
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
installed="bin/linechop bin/linechop-sim share/man/man1/linechop.1.gz share/man/man1/linechop-sim.1.gz
    share/doc/linechop/LINECHOP.DOC share/doc/linechop/TRIMLINE.DOC
    share/doc/linechop/copyright share/doc/linechop/changelog.gz share/bash-completion/completions/linechop"
must_have "$prefix" $installed || exit 1
for program in linechop linechop-sim; do
    if [ ! -x "$prefix/bin/$program" ]; then echo "FAIL: bin/$program is not executable"; exit 1; fi
done
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -v -x -F "$(printf '%s\n' $installed)")
if [ -n "$unexpected" ]; then echo "FAIL: installed besides: $unexpected"; exit 1; fi
cmp -s "$prefix/share/doc/linechop/LINECHOP.DOC" "$source_dir/docs/LINECHOP.DOC" || { echo "FAIL: LINECHOP.DOC differs"; exit 1; }

# The pages, compressed, carry the version linechop --version prints; man
# finds them under the prefix as it finds them in /usr/local after make install.
version=$("$prefix/bin/linechop" --version) || { echo "FAIL: linechop --version"; exit 1; }
for page in linechop linechop-sim; do
    file=$prefix/share/man/man1/$page.1.gz
    gzip -t "$file" || { echo "FAIL: $page.1.gz is not gzip data"; exit 1; }
    heading=$(gzip -dc "$file" | sed -n '/^\.TH /{p;q;}')
    case "$heading" in
        *"\"$version\""*) ;;
        *) echo "FAIL: the .TH line of $page.1 does not name $version: $heading"; exit 1 ;;
    esac
    if command -v man > /dev/null 2>&1; then
        shown=$(MANWIDTH=80 man -M "$prefix/share/man" "$page" 2> "$scratch/man.log")
        title=$(printf '%s' "$page" | tr a-z A-Z)
        case "$shown" in
            "$title(1) "*NAME*"$version "*) ;;
            *) echo "FAIL: man $page under the prefix"; cat "$scratch/man.log"; printf '%s\n' "$shown" | head; exit 1 ;;
        esac
    fi
done
echo "ok: the manual pages are compressed, versioned and found by man"

# Both pages as installed, through mandoc's checks of the macros, the date
# and the sections (CI installs mandoc; elsewhere the check is skipped).
if command -v mandoc > /dev/null 2>&1; then
    for page in linechop linechop-sim; do
        if ! mandoc -Tlint "$prefix/share/man/man1/$page.1.gz" > "$scratch/lint.log" 2>&1; then
            echo "FAIL: mandoc -Tlint $page.1"; cat "$scratch/lint.log"; exit 1
        fi
    done
    echo "ok: mandoc -Tlint finds nothing in either page"
elif [ "${CI:-}" = true ]; then
    echo "FAIL: mandoc is not installed"; exit 1
else
    echo "(mandoc is not installed: the pages are not linted)"
fi
# The sections a user looks for.
for section in SYNOPSIS OPTIONS ENVIRONMENT "EXIT STATUS" FILES "SEE ALSO"; do
    gzip -dc "$prefix/share/man/man1/linechop.1.gz" | grep -q -x "\.SH \"*$section\"*" ||
        { echo "FAIL: linechop.1 has no section $section"; exit 1; }
done
gzip -dc "$prefix/share/man/man1/linechop.1.gz" | grep -q 'split (1)' || { echo "FAIL: linechop.1 does not name split(1)"; exit 1; }

# The completion, as bash calls it: the word being completed in COMP_WORDS,
# the replies one per line (none: an empty line).
completion=$prefix/share/bash-completion/completions/linechop
if command -v bash > /dev/null 2>&1; then
    tree=$scratch/tree
    mkdir -p "$tree/data/sub"
    for file in data/gpl.txt Data.txt 'a+b.txt' 'my notes.txt'; do : > "$tree/$file"; done
    expect_completion() {
        got=$(cd "$tree" && bash -c '. "$1" && COMP_WORDS=(linechop "$2") && COMP_CWORD=$3 && _linechop &&
                                      printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" "$1" "${3:-1}")
        if [ "$got" != "$2" ]; then
            echo "FAIL: completing [$1] gave"; printf '%s\n' "$got"; echo "and not"; printf '%s\n' "$2"; exit 1
        fi
    }
    # Unquoted, "\" is escaped for the shell; in a quote it is not.
    expect_completion 'da' "$(printf '%s\n' 'Data.txt' 'data\\')"
    expect_completion "'da" "$(printf '%s\n' "'Data.txt" "'data\\")"
    expect_completion 'data\\' "$(printf '%s\n' 'data\\gpl.txt' 'data\\sub\\')"
    expect_completion "'DATA\\G" "'data\\gpl.txt"
    expect_completion 'my' 'my\ notes.txt'
    expect_completion 'a' ''  # a+b.txt is no name linechop takes
    # After the first "/" come the base and the count: nothing is offered.
    expect_completion 'data\\gpl.txt/' ''
    expect_completion "'data\\gpl.txt/n" ''
    expect_completion '--h' '--help'
    expect_completion 'da' '' 2
    echo "ok: the bash completion completes the input file with \\ between directories"
else
    echo "(bash is not installed: the completion is not tried)"
fi

# Without GoogleTest the project still configures (make demo needs only
# CMake and a compiler), and ctest says in one line why there are no tests.
if cmake -S "$source_dir" -B "$scratch/no-googletest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        > "$scratch/configure.log" 2>&1; then
    grep -q -F -- '-- GoogleTest is not installed: the tests are not built' "$scratch/configure.log" ||
        { echo "FAIL: configured without GoogleTest, no line says so"; cat "$scratch/configure.log"; exit 1; }
    listed=$(cd "$scratch/no-googletest" && ctest -N | grep -E '^ *Test +#')
    case "$listed" in
        *"NoTests.GoogleTestIsNotInstalled"*) [ "$(printf '%s\n' "$listed" | wc -l)" -eq 1 ] ||
            { echo "FAIL: tests listed without GoogleTest:"; printf '%s\n' "$listed"; exit 1; } ;;
        *) echo "FAIL: without GoogleTest ctest lists:"; printf '%s\n' "$listed"; exit 1 ;;
    esac
    echo "ok: without GoogleTest the project configures and the tests are skipped in one line"
else
    echo "FAIL: cmake without GoogleTest"; cat "$scratch/configure.log"; exit 1
fi

split_sample "$prefix/bin/linechop-sim" "$scratch/sim" || exit 1
split_sample "$prefix/bin/linechop" "$scratch/real" || exit 1
