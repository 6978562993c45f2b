#!/usr/bin/env bash
# Builds the Debian package BUILD_DIR/orvek_VERSION_ARCH.deb (BUILD_DIR is
# build-deb unless given): both programs, their man pages, the bash
# completion, the copyright and the changelog. Release, without tests,
# benchmarks or warnings as errors, with Debian's hardening flags, as a
# packager builds. Two builds of one commit give the same bytes: the time is
# the last commit's (or SOURCE_DATE_EPOCH), no build path reaches the
# binaries, and the archive's members are sorted with fixed owners.
#   scripts/package.sh [BUILD_DIR]
# The Maintainer is DEBFULLNAME <DEBEMAIL> when both are set.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "package: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
maintainer="ORVEK Program Manager developers <orvek@orvek.invalid>"
if [[ -n ${DEBFULLNAME:-} && -n ${DEBEMAIL:-} ]]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi

# Debian's flags; the file prefix map is worked out from the source folder,
# the current one. Stack clash and control-flow protection are added as
# newer releases of dpkg add them to hardening=+all.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection"
export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection"
eval "$(dpkg-buildflags --export=sh)"
scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVEK_BENCH=OFF -DORVEK_WERROR=OFF \
  "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS"

echo "packaging"
version=$(sed -n 's/^project(orvek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
stage="$build/stage"
rm -rf "$stage"
DESTDIR="$PWD/$stage" cmake --install "$build" --prefix /usr >/dev/null

strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/*
gzip -9n "$stage"/usr/share/man/man1/*.1
doc="$stage/usr/share/doc/orvek"
mkdir -p "$doc"
cp packaging/copyright "$doc/copyright"
{
  echo "orvek ($version) unstable; urgency=medium"
  echo
  sed 's/^/  /' packaging/changes
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"

# Depends: the packages of the libraries the programs are linked with, as
# dpkg-shlibdeps finds them (it reads a control file beside the tree).
shlibs="$build/shlibs"
rm -rf "$shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: orvek\n\nPackage: orvek\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "${PWD%/*}/stage/usr/bin/orvek" "${PWD%/*}/stage/usr/bin/orvek-instrument" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "package: dpkg-shlibdeps found no Depends" >&2; exit 1; }
# SQLite, alsa-lib and libjack are opened at run time (library/sqlite_api.h,
# pc/cable/ports/alsa_library.h, pc/cable/ports/jack_library.h), where
# dpkg-shlibdeps does not look: each one's dependency is the one its
# package's shlibs file gives, as dpkg-shlibdeps would write it.
for soname in libsqlite3.so.0 libasound.so.2 libjack.so.0; do
  # Each reader takes its input to the end: one that left early would end
  # the writer with SIGPIPE, which pipefail turns into a failed package.
  path=$(ldconfig -p | awk -v lib="$soname" '$1 == lib && /x86-64|64bit|AArch64/ && !found {print $NF; found = 1}')
  [[ -n $path ]] || { echo "package: cannot find $soname" >&2; exit 1; }
  package=$(dpkg -S "$(realpath "$path")" | awk -F: 'NR == 1 {print $1}')
  dependency=$(awk -v name="${soname%%.so.*}" -v version="${soname##*.so.}" \
    '$1 == name && $2 == version {$1 = ""; $2 = ""; sub(/^ +/, ""); print; exit}' \
    "$(dpkg-query --control-path "$package" shlibs)")
  [[ -n $dependency ]] || { echo "package: the shlibs of $package do not name $soname" >&2; exit 1; }
  depends="$depends, $dependency"
done

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
size=$(du -k -s --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: orvek
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: sound
Priority: optional
Description: program-memory librarian for the ORVEK synthesizer
$(sed 's/^/ /' packaging/description)
EOF
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$build/orvek_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
