#!/bin/sh
# The Debian package: cpack builds it from the build, its Depends names the
# package of every shared library the programs need, dpkg-deb -x unpacks it
# into a temporary directory and the unpacked programs split the sample.
# lintian, where it is installed (with CI=true it must be), finds no error,
# no warning and no hardening missing in it.  With CI=true and as root (and linechop not installed already) it is also
# installed with dpkg -i, the installed linechop-sim splits the sample, and
# dpkg -r removes it again.
#   deb_test.sh SOURCE_DIR BUILD_DIR   (exit 77: skipped, no dpkg or dpkg-dev here)
source_dir=$1
build_dir=$2
. "$source_dir/tests/package/split_check.sh"
for tool in cpack dpkg-deb dpkg; do
    command -v "$tool" > /dev/null 2>&1 || { echo "skipped: no $tool on this system"; exit 77; }
done
# The package's Depends come from dpkg-shlibdeps: without it no right
# package can be built, which CI must not let pass.
if ! command -v dpkg-shlibdeps > /dev/null 2>&1; then
    echo "dpkg-shlibdeps (package dpkg-dev) is needed for the package's dependencies"
    if [ "${CI:-}" = true ]; then echo FAIL; exit 1; fi
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linechop-deb.XXXXXX") || exit 1
installed=
cleanup() {
    if [ -n "$installed" ]; then dpkg -r linechop > /dev/null 2>&1; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1; then
    echo "FAIL: cpack"; cat "$scratch/cpack.log"; exit 1
fi
set -- "$scratch"/out/*.deb
[ -f "$1" ] && [ $# -eq 1 ] || { echo "FAIL: cpack made no single .deb"; ls -l "$scratch/out"; exit 1; }
deb=$1
[ "$(dpkg-deb -f "$deb" Package)" = linechop ] || { echo "FAIL: the package is not named linechop"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || { echo "FAIL: architecture"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
must_have "$root" usr/bin/linechop usr/bin/linechop-sim usr/share/man/man1/linechop.1.gz \
    usr/share/man/man1/linechop-sim.1.gz usr/share/doc/linechop/LINECHOP.DOC usr/share/doc/linechop/TRIMLINE.DOC \
    usr/share/doc/linechop/copyright usr/share/doc/linechop/changelog.gz \
    usr/share/bash-completion/completions/linechop || exit 1
version=$(dpkg-deb -f "$deb" Version)
[ "$("$root/usr/bin/linechop" --version)" = "linechop $version" ] ||
    { echo "FAIL: linechop --version is not the package's version $version"; exit 1; }

if command -v lintian > /dev/null 2>&1; then
    lintian --fail-on error,warning --display-info "$deb" > "$scratch/lintian.log" 2>&1
    status=$?
    if [ "$status" -ne 0 ] || grep -q -E '^[EW]: ' "$scratch/lintian.log"; then
        echo "FAIL: lintian (status $status)"; cat "$scratch/lintian.log"; exit 1
    fi
    # An optimised build's programs carry the distribution's hardening
    # (fortified calls, stack protection, full RELRO): lintian notes none
    # missing.  The sanitizer builds go without it.
    cache=$build_dir/CMakeCache.txt
    hardened=yes
    grep -q -E '^CMAKE_BUILD_TYPE:[A-Z]*=(Release|RelWithDebInfo|MinSizeRel)$' "$cache" || hardened=
    grep -q -E '^LINECHOP_(SANITIZE|TSAN|FUZZ):BOOL=ON$' "$cache" && hardened=
    if [ -n "$hardened" ] && grep -q -E '^I: .* hardening-' "$scratch/lintian.log"; then
        echo "FAIL: lintian finds hardening missing"; grep -E 'hardening-' "$scratch/lintian.log"; exit 1
    fi
    echo "ok: lintian finds no error and no warning${hardened:+, and no hardening missing}"
elif [ "${CI:-}" = true ]; then
    echo "FAIL: lintian is not installed"; exit 1
else
    echo "(lintian is not installed: not run)"
fi

# The package that owns a library, by the path the loader found it at (with
# a merged /usr, dpkg may know it by the other spelling).
owner_of() {
    for candidate in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1"; do
        owner=$(dpkg -S "$candidate" 2> /dev/null | head -n 1 | cut -d: -f1)
        if [ -n "$owner" ]; then echo "$owner"; return 0; fi
    done
    return 1
}
for program in linechop linechop-sim; do
    libraries=$(ldd "$root/usr/bin/$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
    [ -n "$libraries" ] || { echo "FAIL: ldd found no libraries for $program"; exit 1; }
    for library in $libraries; do
        owner=$(owner_of "$library") || { echo "FAIL: no package owns $library ($program)"; exit 1; }
        case ", $depends," in
            *", $owner "* | *", $owner,"* | *", $owner:"*) ;;
            *) echo "FAIL: $program needs $library from $owner, which Depends does not name"; exit 1 ;;
        esac
    done
done
echo "ok: Depends names the package of every library"

split_sample "$root/usr/bin/linechop-sim" "$scratch/unpacked-sim" || exit 1
split_sample "$root/usr/bin/linechop" "$scratch/unpacked" || exit 1

if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && dpkg -s linechop > /dev/null 2>&1; then
    echo "(linechop is installed on this system already: left as it is, dpkg -i not tried)"
elif [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; then
    installed=yes
    if ! dpkg -i "$deb" > "$scratch/dpkg.log" 2>&1; then echo "FAIL: dpkg -i"; cat "$scratch/dpkg.log"; exit 1; fi
    split_sample /usr/bin/linechop-sim "$scratch/installed" || exit 1
    if command -v man > /dev/null 2>&1 && [ "$(man -w linechop-sim)" != /usr/share/man/man1/linechop-sim.1.gz ]; then
        echo "FAIL: man does not find the installed linechop-sim page"; exit 1
    fi
    dpkg -r linechop > "$scratch/dpkg.log" 2>&1 || { echo "FAIL: dpkg -r"; cat "$scratch/dpkg.log"; exit 1; }
    installed=
    if [ -e /usr/bin/linechop-sim ] || [ -e /usr/bin/linechop ]; then echo "FAIL: dpkg -r left the programs"; exit 1; fi
    echo "ok: installed with dpkg -i, used and removed with dpkg -r"
else
    echo "(dpkg -i and dpkg -r are tried only with CI=true as root)"
fi
