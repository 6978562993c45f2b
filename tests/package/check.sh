#!/usr/bin/env bash
# Checks a package build tree: what `cmake --install` puts under a prefix,
# and the .deb that scripts/package.sh made there: the same files (the man
# pages compressed, with the copyright and the changelog), the project's
# version, a Depends that names exactly the packages of the libraries the
# programs load, no finding of lintian's, the hardening, the same bytes from
# a second build in another folder, and no finding of shellcheck's on any
# shell script of the project.
#   tests/package/check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail()
{
    echo "package check: $*" >&2
    exit 1
}

expected="bin/orvek
bin/orvek-instrument
share/bash-completion/completions/orvek
share/man/man1/orvek-instrument.1
share/man/man1/orvek.1"

# Every file and link under a tree, relative to it, sorted.
files_under()
{
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# The programs of a tree run from there, with no run path into the build tree.
check_programs()
{
    local bin=$1 program
    for program in "$bin/orvek" "$bin/orvek-instrument"; do
        if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then
            fail "$program has a run path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
        fi
    done
    (cd / && "$bin/orvek-instrument" --help | grep -q '^usage: orvek-instrument') ||
        fail "$bin/orvek-instrument --help does not run from /"
}

# cmake --install, to a prefix of the user's choice.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
got=$(files_under "$work/prefix")
[[ $got == "$expected" ]] || fail "cmake --install gives
$got
instead of
$expected"
check_programs "$work/prefix/bin"

# The package.
version=$(sed -n 's/^project(orvek VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $version ]] || fail "no project version in CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb="$build/orvek_${version}_${arch}.deb"
[[ -f $deb ]] || fail "no $deb"
[[ $(dpkg-deb -f "$deb" Package) == orvek ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version), not $version"

packaged="bin/orvek
bin/orvek-instrument
share/bash-completion/completions/orvek
share/doc/orvek/changelog.gz
share/doc/orvek/copyright
share/man/man1/orvek-instrument.1.gz
share/man/man1/orvek.1.gz"
dpkg-deb -x "$deb" "$work/deb"
got=$(files_under "$work/deb/usr")
[[ $got == "$packaged" ]] || fail "the package holds
$got
instead of
$packaged"
[[ -z $(find "$work/deb" -mindepth 1 -maxdepth 1 ! -name usr) ]] || fail "the package holds files outside /usr"
check_programs "$work/deb/usr/bin"
for page in orvek orvek-instrument; do
    zcat "$work/deb/usr/share/man/man1/$page.1.gz" | cmp -s - "$work/prefix/share/man/man1/$page.1" ||
        fail "the package's $page.1 differs from the installed one"
done

# The packages that hold the libraries the programs load, found here
# independently of dpkg-shlibdeps: those they are linked with, and those
# they open at run time, which they name by soname.
needed=$(for program in "$work/deb/usr/bin/"*; do
    readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    strings -a "$program" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' || true
done | LC_ALL=C sort -u)
for lib in libsqlite3.so.0 libasound.so.2 libjack.so.0; do
    grep -qx "$lib" <<<"$needed" || fail "the programs name no $lib"
done
want=$(for lib in $needed; do
    path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib && /x86-64|64bit|AArch64/ && !found {print $NF; found = 1}')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib && !found {print $NF; found = 1}')
    [[ -n $path ]] || fail "cannot find $lib"
    path=$(realpath "$path")
    dpkg -S "$path" 2>/dev/null | awk -F: 'NR == 1 {print $1}' ||
        dpkg -S "${path#/usr}" | awk -F: 'NR == 1 {print $1}'
done | LC_ALL=C sort -u)

depends=$(dpkg-deb -f "$deb" Depends)
[[ -n $depends ]] || fail "the package has no Depends"
# The first choice of each dependency, without its version.
named=$(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/(.*)//; s/ //g' | grep -v '^$' | LC_ALL=C sort -u)
[[ $named == "$want" ]] || fail "Depends: $depends
names
$named
but the programs load libraries of
$want"
grep -q '(>=' <<<"$depends" || fail "Depends has no versions: $depends"
zcat "$work/deb/usr/share/doc/orvek/changelog.gz" | head -1 | grep -qx "orvek ($version) unstable; urgency=medium" ||
    fail "the changelog does not begin with version $version"

findings=$(lintian --pedantic -I "$deb" 2>/dev/null) || fail "lintian failed on $deb:
$findings"
[[ -z $findings ]] || fail "lintian --pedantic -I finds
$findings"

# Debian 12's C start files carry no IBT property, so no program linked
# there can be marked for control-flow protection.
hardening-check --quiet --nocfprotection "$work/deb/usr/bin/orvek" "$work/deb/usr/bin/orvek-instrument" >"$work/hardening" ||
    fail "hardening-check finds
$(cat "$work/hardening")"

# A second build, of the same files in another folder, later: the same bytes.
epoch=$(git -C "$source_dir" log -1 --format=%ct)
mkdir -p "$work/second/orvek"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$work/second/orvek"
SOURCE_DATE_EPOCH=$epoch "$work/second/orvek/scripts/package.sh" >"$work/second.log" 2>&1 ||
    fail "the second package build failed:
$(cat "$work/second.log")"
cmp "$deb" "$work/second/orvek/build-deb/$(basename "$deb")" ||
    fail "two builds of the same files give different packages"

# Every shell script of the project, and the completion.
scripts=()
while IFS= read -r -d '' file; do
    if [[ $file == *.sh || $file == *.bash ]] || head -1 "$source_dir/$file" | grep -q '^#!.*\(ba\)\?sh'; then
        scripts+=("$source_dir/$file")
    fi
done < <(git -C "$source_dir" ls-files -z)
shellcheck --shell=bash --external-sources "${scripts[@]}" >"$work/shellcheck" ||
    fail "shellcheck finds
$(cat "$work/shellcheck")"

echo "package check: $(basename "$deb") holds its seven files, lintian, hardening-check and shellcheck find nothing, a second build is identical; Depends: $depends"
