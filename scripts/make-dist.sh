#!/usr/bin/env bash
# Builds the release files into a folder (make dist), each name with the version:
#   bspconvert-<v>-windows-x86_64.zip   bspconvert.exe, README.txt, doc/*.md, LICENSE.txt and
#                                       THIRD-PARTY-NOTICES.txt (text with CRLF line ends)
#   bspconvert-<v>-linux-x86_64.tar.gz  bin/bspconvert needing only the C library, the manual
#                                       page, the bash completion, README.md, doc/*.md, LICENSE,
#                                       notices
#   bspconvert_<v>_amd64.deb            /usr/bin/bspconvert with the system's zlib and C++ runtime
#   bspconvert-<v>-web.zip              the offline page of make web (index.html, style.css,
#                                       bspconvert-site.js), LICENSE and THIRD-PARTY-NOTICES
#   bspconvert-<v>.tgz                  the npm package of make web, as npm pack wrote it
#   bspconvert-<v>-blender.zip          the Blender add-on in one folder, vortalin_world/, with the
#                                       Linux and Windows programs of the two archives above under
#                                       bin/, README.md (doc/blender.md), LICENSE, notices
#                                       (scripts/make-blender-zip.sh)
#   SHA256SUMS                          over all of them
# The same commit gives the same bytes in any folder at any time: SOURCE_DATE_EPOCH (the commit's
# time, given by the Makefile) is every file's time in every archive, archives list their files in
# name order with owner root, gzip stores no name or time, the builds record no path
# (BSPCONVERT_RELEASE, cmake/release.cmake). tests/dist/check_reproducible.sh holds that.
#
# Usage: SOURCE_DATE_EPOCH=<seconds> [WEB_DIR=build-web] scripts/make-dist.sh <dist folder> <libdeflate source folder>
# The programs are built with the presets dist-linux (static runtime), dist-deb and dist-windows
# of CMakePresets.json, in build-dist-linux/, build-dist-deb/ and build-dist-windows/; the web
# files are taken from WEB_DIR, which make web has built (make dist runs it first); the files are
# put together in build-dist-stage/. The version is CMakeLists.txt's (scripts/version.sh), the
# manual page the one the builds write with it.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: SOURCE_DATE_EPOCH=<seconds> $0 <dist folder> <libdeflate source folder>" >&2
  exit 2
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "SOURCE_DATE_EPOCH is not set (make dist takes it from the commit; outside a git checkout give it)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(mkdir -p "$1" && cd "$1" && pwd)
libdeflate=$(cd "$2" && pwd)
cd "$root"

export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
jobs=${JOBS:-2}
version=$(scripts/version.sh)
stage=$root/build-dist-stage
linux_build=$root/build-dist-linux
deb_build=$root/build-dist-deb
windows_build=$root/build-dist-windows
web_build=$(cd "${WEB_DIR:-build-web}" && pwd)
# The documents the README links to (doc/usage.md, ...): beside it in every release file that
# carries it, in a doc folder, so that its links lead to them.
documents=(doc/*.md)

fail() { echo "make dist: $*" >&2; exit 1; }

# --- The programs ----------------------------------------------------------------------------

# build <preset>: the console program alone, as a release build (CMakePresets.json's dist-*
# presets: BSPCONVERT_RELEASE, no tests, tools or benchmarks).
build() {
  cmake --preset "$1" -DBSPCONVERT_LIBDEFLATE_SOURCE="$libdeflate"
  cmake --build --preset "$1" -j "$jobs"
}

# Linux programs are stripped as Debian's dh_strip strips them.
strip_linux() { strip --remove-section=.comment --remove-section=.note --strip-unneeded "$1"; }

# The highest GLIBC_ symbol version a program needs: the oldest C library it runs with.
glibc_needed() {
  objdump -T "$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1
}

# Every file and folder under $1 gets the commit's time and plain modes (programs 0755).
normalise_tree() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -path '*/bin/*' -o -name '*.exe' \) -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# A text file with CRLF line ends, for Windows' editors.
crlf() {
  if grep -q $'\r' "$1"; then fail "$1 already holds carriage returns"; fi
  sed 's/$/\r/' "$1" > "$2"
}

# --- The release files, one function each; each writes its file into $dist and prints its name.

windows_zip() {
  local name=bspconvert-$version-windows-x86_64.zip folder=$stage/windows
  rm -rf "$folder" && mkdir -p "$folder"
  x86_64-w64-mingw32-strip --strip-all -o "$folder/bspconvert.exe" "$windows_build/src/app/bspconvert.exe"
  crlf README.md "$folder/README.txt"
  mkdir -p "$folder/doc"
  local document
  for document in "${documents[@]}"; do crlf "$document" "$folder/$document"; done
  crlf LICENSE "$folder/LICENSE.txt"
  crlf THIRD-PARTY-NOTICES "$folder/THIRD-PARTY-NOTICES.txt"
  normalise_tree "$folder"
  rm -f "$dist/$name"
  # -X: no owners or extra times; -D: no folder entries; the names in a fixed order.
  (cd "$folder" && zip -q -X -D -9 "$dist/$name" bspconvert.exe LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt "${documents[@]}")
  echo "$name"
}

linux_tarball() {
  local top=bspconvert-$version-linux-x86_64
  local name=$top.tar.gz folder=$stage/linux/$top
  rm -rf "$stage/linux" && mkdir -p "$folder/bin"
  install -m 0755 "$linux_build/src/app/bspconvert" "$folder/bin/bspconvert"
  strip_linux "$folder/bin/bspconvert"
  install -D -m 0644 "$linux_build/doc/bspconvert.1" "$folder/share/man/man1/bspconvert.1"
  install -D -m 0644 completion/bspconvert "$folder/share/bash-completion/completions/bspconvert"
  install -m 0644 README.md LICENSE THIRD-PARTY-NOTICES "$folder/"
  install -D -m 0644 -t "$folder/doc" "${documents[@]}"
  normalise_tree "$stage/linux"
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -C "$stage/linux" "$top" | gzip -9 -n > "$dist/$name"
  echo "$name"
}

debian_package() {
  local name=bspconvert_${version}_amd64.deb work=$stage/deb
  local package=$work/debian/bspconvert
  local doc=$package/usr/share/doc/bspconvert
  rm -rf "$work" && mkdir -p "$package/DEBIAN" "$package/usr/bin" "$doc"
  cp packaging/debian/control packaging/debian/changelog "$work/debian/"
  install -m 0755 "$deb_build/src/app/bspconvert" "$package/usr/bin/bspconvert"
  strip_linux "$package/usr/bin/bspconvert"
  mkdir -p "$package/usr/share/man/man1"
  gzip -9 -n < "$deb_build/doc/bspconvert.1" > "$package/usr/share/man/man1/bspconvert.1.gz"
  install -D -m 0644 completion/bspconvert "$package/usr/share/bash-completion/completions/bspconvert"
  gzip -9 -n < packaging/debian/changelog > "$doc/changelog.gz"
  gzip -9 -n < README.md > "$doc/README.md.gz"
  # The documents beside the README (Debian's policy: no "doc" folder inside the package's doc).
  local document
  for document in "${documents[@]}"; do gzip -9 -n < "$document" > "$doc/${document#doc/}.gz"; done
  debian_copyright > "$doc/copyright"
  # Depends from the libraries the program needs (dpkg-shlibdeps), the version from the
  # changelog, the installed size from the files (dpkg-gencontrol).
  (cd "$work" &&
    dpkg-shlibdeps -Tdebian/bspconvert.substvars debian/bspconvert/usr/bin/bspconvert &&
    dpkg-gencontrol -pbspconvert -Pdebian/bspconvert -Tdebian/bspconvert.substvars -fdebian/files)
  (cd "$package" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$package/DEBIAN/md5sums"
  normalise_tree "$package"
  rm -f "$dist/$name"
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$package" "$dist/$name" > /dev/null
  echo "$name"
}

# /usr/share/doc/bspconvert/copyright in Debian's machine-readable format, from LICENSE,
# libdeflate's COPYING and nlohmann-json's package (what the package's program holds; zlib and
# the C++ runtime are the system's, with their own packages' copyright files).
debian_copyright() {
  # A licence text as a field's continuation lines: a blank, and "." for an empty line.
  as_field() { sed -e 's/^$/./' -e 's/^/ /' "$1"; }
  local mit=$stage/mit-terms
  # LICENSE without its title and copyright lines: the terms, from "Permission" on.
  sed -n '/^Permission/,$p' LICENSE > "$mit"
  # nlohmann-json as the .deb's build took it (cmake/nlohmann-json.cmake): the folder, the Debian
  # package that installed it, the version its headers say.
  local json_folder json_package json_version
  json_folder=$(sed -n 's/^NLOHMANN_JSON_INCLUDE_DIR:PATH=//p' "$deb_build/CMakeCache.txt")
  [ -f "$json_folder/nlohmann/json.hpp" ] || fail "$deb_build/CMakeCache.txt names no folder with nlohmann/json.hpp"
  json_package=$(dpkg -S "$json_folder/nlohmann/json.hpp" | sed -n '1s/:.*//p') ||
    fail "no Debian package installed $json_folder/nlohmann/json.hpp"
  json_version=$(nlohmann_version "$json_folder")
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: bspconvert

Files: *
Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)
License: Expat

Files: build-deps/libdeflate/libdeflate-*
Copyright: $(sed -n 's/^Copyright //p' "$libdeflate/COPYING")
License: Expat
Comment: libdeflate $(libdeflate_version), built into /usr/bin/bspconvert: Debian's
 source package libdeflate $(libdeflate_version)-1 with the patch
 scripts/libdeflate-$(libdeflate_version)-nonfinal.patch, so that every build of
 bspconvert compresses alike.

Files: nlohmann-json/*
Copyright: $(nlohmann_copyright "$json_package" | sed '2,$s/^/ /')
License: Expat
Comment: nlohmann-json $json_version, header-only, compiled into /usr/bin/bspconvert
 from Debian's package $json_package $(dpkg-query -W -f='${Version}' "$json_package"): it parses
 the JSON of the glTF files that --import-gltf puts back into a world.

License: Expat
$(as_field "$mit")
EOF
}

# nlohmann_version <folder>: the version its headers define (3.11 and later in
# nlohmann/detail/abi_macros.hpp, earlier ones in nlohmann/json.hpp).
nlohmann_version() {
  local part number numbers=()
  for part in MAJOR MINOR PATCH; do
    number=$(cat "$1/nlohmann/json.hpp" "$1/nlohmann/detail/abi_macros.hpp" 2> /dev/null |
      sed -n "s/^#[[:space:]]*define[[:space:]]*NLOHMANN_JSON_VERSION_$part[[:space:]]*\([0-9][0-9]*\).*/\1/p" | head -n 1)
    [ -n "$number" ] || fail "$1/nlohmann/json.hpp does not say its version (NLOHMANN_JSON_VERSION_$part)"
    numbers+=("$number")
  done
  (IFS=.; echo "${numbers[*]}")
}

# nlohmann_copyright <package>: the holders of the library's headers, one a line: the Copyright
# fields of the paragraphs "Files: *" and "Files: include/..." of the package's copyright file.
nlohmann_copyright() {
  awk 'BEGIN { RS = ""; FS = "\n" }
       { files = ""
         for (i = 1; i <= NF; i++) if ($i ~ /^Files: /) files = substr($i, 8)
         if (files != "*" && files !~ /^include\//) next
         copying = 0
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^Copyright: /) { print substr($i, 12); copying = 1 }
           else if (copying && $i ~ /^[ \t]/) { line = $i; sub(/^[ \t]+/, "", line); print line }
           else copying = 0
         } }' "/usr/share/doc/$1/copyright"
}

libdeflate_version() {
  sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$libdeflate/libdeflate.h"
}

# The offline page: its files at the top of the zip beside LICENSE and the notices.
web_zip() {
  local name=bspconvert-$version-web.zip folder=$stage/web
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$web_build"/site/* "$folder/"
  cp LICENSE THIRD-PARTY-NOTICES "$folder/"
  normalise_tree "$folder"
  rm -f "$dist/$name"
  (cd "$folder" && LC_ALL=C ls -1 | zip -q -X -D -9 "$dist/$name" -@)
  echo "$name"
}

# The Blender add-on with the very programs of the Windows zip and the Linux tarball (stripped).
blender_zip() {
  local name=bspconvert-$version-blender.zip
  scripts/make-blender-zip.sh "$dist/$name" "$stage/linux/bspconvert-$version-linux-x86_64/bin/bspconvert" \
    "$stage/windows/bspconvert.exe"
  echo "$name"
}

# The npm package as npm pack wrote it (npm pack gives every entry a fixed time and order), after
# a check that it carries its licence and the notices.
npm_tarball() {
  local name=bspconvert-$version.tgz
  local packed=$web_build/package/$name
  [ -f "$packed" ] || fail "$packed is missing (make web)"
  cmp -s "$web_build/package/THIRD-PARTY-NOTICES" THIRD-PARTY-NOTICES ||
    fail "$web_build/package/THIRD-PARTY-NOTICES is not this tree's (make web again)"
  local listed
  listed=$(tar -tzf "$packed")
  for file in package/LICENSE package/THIRD-PARTY-NOTICES package/package.json; do
    grep -q -x "$file" <<< "$listed" || fail "$packed holds no $file"
  done
  install -m 0644 "$packed" "$dist/$name"
  echo "$name"
}

artifacts=(windows_zip linux_tarball debian_package web_zip npm_tarball blender_zip)

# --- What a release must agree with before it is written --------------------------------------

changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog's latest entry is $changelog_version, the program is $version: add an entry"
if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1 &&
   [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "make dist: note: the working tree has changes that are not committed; the release is not of a commit" >&2
fi

echo "== building the programs (version $version, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH)"
build dist-linux
build dist-deb
build dist-windows

# The README tells Linux users the oldest C library the static build runs with.
glibc=$(glibc_needed "$linux_build/src/app/bspconvert")
if ! grep -q "needs glibc $glibc or later" README.md ||
   grep -o 'needs glibc [0-9.]* or later' README.md | grep -v -q -x "needs glibc $glibc or later"; then
  fail "the Linux build needs glibc $glibc (its highest GLIBC_ symbol version): README.md must say \"needs glibc $glibc or later\""
fi

rm -rf "$stage" && mkdir -p "$stage"
rm -f "$dist"/bspconvert-* "$dist"/bspconvert_* "$dist/SHA256SUMS"
written=()
for artifact in "${artifacts[@]}"; do
  echo "== $artifact"
  written+=("$($artifact)")
done
(cd "$dist" && sha256sum -- "${written[@]}") > "$dist/SHA256SUMS"

# The notices must name what the programs actually hold (the link maps of the builds).
tests/dist/check_notices.py --source "$root" --libdeflate "$libdeflate" --notices THIRD-PARTY-NOTICES \
  --map "windows=$windows_build/src/app/bspconvert_cli.map" \
  --map "linux=$linux_build/src/app/bspconvert_cli.map" \
  --map "deb=$deb_build/src/app/bspconvert_cli.map" --web "$web_build" \
  --deb-copyright "$stage/deb/debian/bspconvert/usr/share/doc/bspconvert/copyright" \
  --deb-depends "$(dpkg-deb -f "$dist/bspconvert_${version}_amd64.deb" Depends)" > "$stage/notices.log" ||
  { cat "$stage/notices.log" >&2; fail "THIRD-PARTY-NOTICES or the package's copyright do not match what the programs hold"; }

echo "== $dist"
(cd "$dist" && ls -l "${written[@]}" SHA256SUMS)
