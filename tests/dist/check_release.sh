#!/usr/bin/env bash
# Unpacks each release file that make dist wrote and runs what is in it (make test-dist):
#   SOURCE_DATE_EPOCH=<the release's> tests/dist/check_release.sh <dist folder> <native build folder>
# The native (test) build gives the reference converter and the world generators. For each
# release file: its list of files, owners and times; the program run from the unpacked file (the
# .exe under Wine, the Linux program, the .deb's after dpkg-deb -x) converting worlds to the same
# bytes as the native build's converter; the libraries each program needs; the manual page and
# the completion against the program (tests/dist/check_docs.py); the notices against what the
# release builds linked (tests/dist/check_notices.py); the .deb's fields, Depends and lintian.
# Each case prints "ok - ..." or "FAIL - ..." with its problems; the last line is
# "N passed, N failed".
set -uo pipefail
export TZ=UTC

if [ $# -ne 2 ] || [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "usage: SOURCE_DATE_EPOCH=<seconds> $0 <dist folder> <native build folder>" >&2
  exit 2
fi
DIST=$(realpath "$1")
NATIVE=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
LINUX_EXE=$NATIVE/src/app/bspconvert
for program in "$LINUX_EXE" "$NATIVE/tools/generate_world" "$NATIVE/tools/make_sample_world"; do
  [ -x "$program" ] || { echo "missing $program (make build)" >&2; exit 2; }
done
VERSION=$("$ROOT/scripts/version.sh") || exit 2
# The manual page as the build writes it from doc/bspconvert.1.in, with the version.
MANPAGE=$NATIVE/doc/bspconvert.1
[ -f "$MANPAGE" ] || { echo "missing $MANPAGE (make build)" >&2; exit 2; }
ZIP=bspconvert-$VERSION-windows-x86_64.zip
TOP=bspconvert-$VERSION-linux-x86_64
TARBALL=$TOP.tar.gz
DEB=bspconvert_${VERSION}_amd64.deb
WEBZIP=bspconvert-$VERSION-web.zip
NPM=bspconvert-$VERSION.tgz
BLENDERZIP=bspconvert-$VERSION-blender.zip
# make web's folder, which make dist took the web files from (for the notices' check).
WEB_BUILD=$(realpath "${WEB_DIR:-$ROOT/build-web}")
LIBDEFLATE=$ROOT/build-deps/libdeflate/libdeflate-1.14
# The documents the README links to, which travel beside it (doc/usage.md, ...), in name order.
DOCUMENTS=$(cd "$ROOT" && printf '%s\n' doc/*.md | LC_ALL=C sort | tr '\n' ' ')

# shellcheck source=tests/windows/wine_prefix.sh
source "$ROOT/tests/windows/wine_prefix.sh"
WORK=$(mktemp -d)
cleanup() {
  wine_cleanup
  rm -rf "$WORK"
}
trap cleanup EXIT

# shellcheck source=tests/common/test_cases.sh
source "$ROOT/tests/common/test_cases.sh"

# A file of the release against the project's own (for text shipped with CRLF: converted first).
expect_same_file() {
  local shipped=$1 original=$2
  if [ ! -f "$shipped" ]; then
    problem "$(basename "$shipped") is missing"
  elif ! cmp -s "$shipped" "$original"; then
    problem "$shipped differs from ${original#"$ROOT"/}: $(cmp "$shipped" "$original" 2>&1 | head -n 1)"
  fi
}

expect_crlf_copy() {
  local shipped=$1 original=$2
  sed 's/$/\r/' "$original" > "$WORK/crlf"
  expect_same_file "$shipped" "$WORK/crlf"
  if grep -q -v $'\r$' "$shipped" 2>/dev/null; then problem "$(basename "$shipped") has lines without CRLF"; fi
}

# The worlds every program converts, and the native converter's containers of them.
WORLDS=$WORK/worlds
mkdir -p "$WORLDS" "$WORK/reference"
"$NATIVE/tools/make_sample_world" "$WORLDS/sample.bsp" > /dev/null
"$NATIVE/tools/make_sample_world" --container "$WORLDS/sample_container.bsp" > /dev/null
# 5 MiB: several 1 MiB chunks, compressed on the pool of workers.
"$NATIVE/tools/generate_world" --seed 21 --megabytes 5 --blocks 96 "$WORLDS/Large.BSP" > /dev/null
"$NATIVE/tools/generate_world" --seed 7 --adversarial --container "$WORLDS/adversarial.bsp" > /dev/null
cp "$WORLDS"/*.bsp "$WORLDS"/*.BSP "$WORK/reference/"
(cd "$WORK/reference" && "$LINUX_EXE" --no-wait ./*.bsp ./*.BSP > "$WORK/reference.out" 2>&1) ||
  { echo "the native converter failed on the test worlds:" >&2; cat "$WORK/reference.out" >&2; exit 2; }
OUTPUTS=(sample_pc.bsp sample_container_pc.bsp large_pc.bsp adversarial_pc.bsp)

# convert_and_compare <label> <command...>: runs the command with --no-wait --threads 3 on a copy
# of the worlds (a folder and a file) and holds every output against the native converter's.
convert_and_compare() {
  local label=$1
  shift
  local folder=$WORK/run-$label
  rm -rf "$folder" && mkdir -p "$folder/maps"
  cp "$WORLDS"/*.bsp "$folder/maps/"
  cp "$WORLDS/Large.BSP" "$folder/"
  (cd "$folder" && timeout 300 "$@" --no-wait --threads 3 maps Large.BSP </dev/null > "$folder.out" 2>&1)
  local status=$?
  expect_equal "$label: exit status" "$status" 0
  [ $status -eq 0 ] || problem "$label printed: $(head -c 600 "$folder.out")"
  local output
  for output in "${OUTPUTS[@]}"; do
    local made=$folder/maps/$output
    [ "$output" = large_pc.bsp ] && made=$folder/$output
    if [ ! -f "$made" ]; then
      problem "$label wrote no $output"
    elif ! cmp -s "$made" "$WORK/reference/$output"; then
      problem "$label: $output is not the native converter's bytes: $(cmp "$made" "$WORK/reference/$output" 2>&1)"
    fi
  done
}

# needed_libraries <ELF program>: its DT_NEEDED entries, one a line.
needed_libraries() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

# --- The release folder ----------------------------------------------------------------------

listing=$(cd "$DIST" && ls -1 | grep -E '^bspconvert[-_]|^SHA256SUMS$' | LC_ALL=C sort | tr '\n' ' ')
expect_equal "release files in $DIST" "$listing" "$(printf '%s\n' SHA256SUMS "$ZIP" "$TARBALL" "$DEB" "$WEBZIP" "$NPM" "$BLENDERZIP" | LC_ALL=C sort | tr '\n' ' ')"
summed=$(awk '{print $2}' "$DIST/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')
expect_equal "files in SHA256SUMS" "$summed" "$(printf '%s\n' "$ZIP" "$TARBALL" "$DEB" "$WEBZIP" "$NPM" "$BLENDERZIP" | LC_ALL=C sort | tr '\n' ' ')"
(cd "$DIST" && sha256sum --check --quiet --strict SHA256SUMS > "$WORK/sums.out" 2>&1) ||
  problem "sha256sum --check: $(cat "$WORK/sums.out")"
finish "dist/ holds the six release files of $VERSION and SHA256SUMS over them"

# --- The Windows zip -------------------------------------------------------------------------

WIN=$WORK/windows
mkdir -p "$WIN"
entries=$(unzip -Z1 "$DIST/$ZIP" | tr '\n' ' ')
expect_equal "files in the zip" "$entries" "bspconvert.exe LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt $DOCUMENTS"
# Every entry with the commit's time (the zip stores it as local time, and make dist runs in UTC).
# A zip stores a file's time in two-second steps: zip rounds an odd second up, so the minute
# that it shows is that of the next even second (at hh:mm:59, the next minute's).
zip_time=$(date -d "@$(( (SOURCE_DATE_EPOCH + 1) / 2 * 2 ))" +%Y%m%d.%H%M)
stamp=$zip_time
times=$(zipinfo -T "$DIST/$ZIP" | awk '/^[-d]/ {print substr($7, 1, 13)}' | sort -u | tr '\n' ' ')
expect_equal "the zip's file times" "$times" "$stamp "
unzip -q "$DIST/$ZIP" -d "$WIN" || problem "unzip failed"
expect_crlf_copy "$WIN/README.txt" "$ROOT/README.md"
expect_crlf_copy "$WIN/LICENSE.txt" "$ROOT/LICENSE"
expect_crlf_copy "$WIN/THIRD-PARTY-NOTICES.txt" "$ROOT/THIRD-PARTY-NOTICES"
for document in $DOCUMENTS; do expect_crlf_copy "$WIN/$document" "$ROOT/$document"; done
finish "the zip holds bspconvert.exe and README, the documents, LICENSE and notices as CRLF text, with the commit's time"

imports=$(x86_64-w64-mingw32-objdump -p "$WIN/bspconvert.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | shell32.dll) ;;
    *) problem "imports $dll, which is not one of the system's KERNEL32, msvcrt and SHELL32" ;;
  esac
done
[ -n "$imports" ] || problem "no imports read from bspconvert.exe"
# The linker writes no time (--no-insert-timestamp); strip writes SOURCE_DATE_EPOCH's.
link_time=$(x86_64-w64-mingw32-objdump -p "$WIN/bspconvert.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
expect_equal "the .exe's time stamp" "$link_time" "$(LC_ALL=C date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')"
finish "bspconvert.exe needs only system DLLs ($imports) and its time stamp is the commit's"

if wine_setup "$WORK"; then
  version_out=$(cd "$WIN" && timeout 120 "$WINE" "$WIN/bspconvert.exe" --version </dev/null 2>&1 | tr -d '\r')
  expect_equal "bspconvert.exe --version" "$version_out" "bspconvert $VERSION"
  convert_and_compare "bspconvert.exe under Wine" "$WINE" "$WIN/bspconvert.exe"
else
  problem "no Wine prefix (see above)"
fi
finish "the unpacked bspconvert.exe, under Wine, converts ${#OUTPUTS[@]} worlds to the native converter's bytes"

# --- The Linux tar.gz ------------------------------------------------------------------------

LIN=$WORK/linux
mkdir -p "$LIN"
entries=$(tar -tzf "$DIST/$TARBALL" | tr '\n' ' ')
expected="$TOP/ $TOP/LICENSE $TOP/README.md $TOP/THIRD-PARTY-NOTICES $TOP/bin/ $TOP/bin/bspconvert $TOP/doc/"
for document in $DOCUMENTS; do expected+=" $TOP/$document"; done
expected+=" $TOP/share/"
expected+=" $TOP/share/bash-completion/ $TOP/share/bash-completion/completions/"
expected+=" $TOP/share/bash-completion/completions/bspconvert $TOP/share/man/ $TOP/share/man/man1/"
expected+=" $TOP/share/man/man1/bspconvert.1 "
expect_equal "files in the tar.gz, in order" "$entries" "$expected"
owners=$(tar -tvzf "$DIST/$TARBALL" --numeric-owner | awk '{print $2}' | sort -u | tr '\n' ' ')
expect_equal "owners in the tar.gz" "$owners" "0/0 "
times=$(tar -tvzf "$DIST/$TARBALL" --full-time | awk '{print $4 " " $5}' | sort -u | tr '\n' ' ')
expect_equal "file times in the tar.gz" "$times" "$(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S') "
# gzip -n: no name (flags 0) and no time (0) in the header.
expect_equal "the gzip header's flags and time" "$(od -An -tu1 -j3 -N1 "$DIST/$TARBALL" | tr -d ' ') $(od -An -tu4 -j4 -N4 "$DIST/$TARBALL" | tr -d ' ')" "0 0"
tar -xzf "$DIST/$TARBALL" -C "$LIN" || problem "tar -x failed"
for file in README.md $DOCUMENTS LICENSE THIRD-PARTY-NOTICES; do expect_same_file "$LIN/$TOP/$file" "$ROOT/$file"; done
expect_same_file "$LIN/$TOP/share/man/man1/bspconvert.1" "$MANPAGE"
expect_same_file "$LIN/$TOP/share/bash-completion/completions/bspconvert" "$ROOT/completion/bspconvert"
finish "the tar.gz holds bin/bspconvert, the manual page, the completion, README, the documents, LICENSE and notices, owned by root with the commit's time"

PROGRAM=$LIN/$TOP/bin/bspconvert
needed=$(needed_libraries "$PROGRAM" | tr '\n' ' ')
for library in $needed; do
  case $library in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    *) problem "needs $library: only the C library may stay shared" ;;
  esac
done
readelf -d "$PROGRAM" | grep -q -E 'RPATH|RUNPATH' && problem "it has a library search path"
glibc=$(objdump -T "$PROGRAM" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
stated=$(grep -o 'needs glibc [0-9.]* or later' "$LIN/$TOP/README.md" | sort -u | tr '\n' ' ')
expect_equal "what its README says" "$stated" "needs glibc $glibc or later "
finish "bin/bspconvert needs only the C library ($needed), glibc $glibc as its README says"

version_out=$(env -i "$PROGRAM" --version 2>&1 | tr -d '\r')
expect_equal "bin/bspconvert --version" "$version_out" "bspconvert $VERSION"
convert_and_compare "bin/bspconvert" env -i "$PROGRAM"
finish "the unpacked bin/bspconvert converts ${#OUTPUTS[@]} worlds to the native converter's bytes"

if ! python3 "$ROOT/tests/dist/check_docs.py" "$PROGRAM" "$LIN/$TOP/share/man/man1/bspconvert.1" \
    "$LIN/$TOP/share/bash-completion/completions/bspconvert" > "$WORK/docs.out" 2>&1; then
  problem "tests/dist/check_docs.py:"
  while IFS= read -r line; do problem "  $line"; done < "$WORK/docs.out"
fi
finish "the tar.gz's manual page and completion are in step with its program"

# --- The Debian package ----------------------------------------------------------------------

DEBDIR=$WORK/deb
dpkg-deb -x "$DIST/$DEB" "$DEBDIR" || problem "dpkg-deb -x failed"
for field in Package:bspconvert Version:"$VERSION" Architecture:amd64 Section:utils Priority:optional; do
  expect_equal "${field%%:*}" "$(dpkg-deb -f "$DIST/$DEB" "${field%%:*}")" "${field#*:}"
done
maintainer=$(dpkg-deb -f "$DIST/$DEB" Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "Maintainer [$maintainer] is not \"Name <address>\""
entries=$(dpkg-deb -c "$DIST/$DEB" | awk '{print $6}' | tr '\n' ' ')
expected="./ ./usr/ ./usr/bin/ ./usr/bin/bspconvert ./usr/share/ ./usr/share/bash-completion/"
expected+=" ./usr/share/bash-completion/completions/ ./usr/share/bash-completion/completions/bspconvert"
expected+=" ./usr/share/doc/ ./usr/share/doc/bspconvert/"
# The .deb lists a folder's files in name order (bytes, as LC_ALL=C sorts them).
doc_files="README.md.gz changelog.gz copyright"
for document in $DOCUMENTS; do doc_files+=" ${document#doc/}.gz"; done
for file in $(printf '%s\n' $doc_files | LC_ALL=C sort); do expected+=" ./usr/share/doc/bspconvert/$file"; done
expected+=" ./usr/share/man/"
expected+=" ./usr/share/man/man1/ ./usr/share/man/man1/bspconvert.1.gz "
expect_equal "files in the .deb" "$entries" "$expected"
owners=$(dpkg-deb -c "$DIST/$DEB" | awk '{print $2}' | sort -u | tr '\n' ' ')
expect_equal "owners in the .deb" "$owners" "root/root "
times=$(dpkg-deb --fsys-tarfile "$DIST/$DEB" | tar -tv --full-time | awk '{print $4 " " $5}' | sort -u | tr '\n' ' ')
expect_equal "file times in the .deb" "$times" "$(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S') "
gzip -dc "$DEBDIR/usr/share/man/man1/bspconvert.1.gz" > "$WORK/deb-manpage"
expect_same_file "$WORK/deb-manpage" "$MANPAGE"
expect_same_file "$DEBDIR/usr/share/bash-completion/completions/bspconvert" "$ROOT/completion/bspconvert"
gzip -dc "$DEBDIR/usr/share/doc/bspconvert/README.md.gz" > "$WORK/deb-readme"
expect_same_file "$WORK/deb-readme" "$ROOT/README.md"
for document in $DOCUMENTS; do
  gzip -dc "$DEBDIR/usr/share/doc/bspconvert/${document#doc/}.gz" > "$WORK/deb-document"
  expect_same_file "$WORK/deb-document" "$ROOT/$document"
done
gzip -dc "$DEBDIR/usr/share/doc/bspconvert/changelog.gz" > "$WORK/deb-changelog"
expect_equal "the changelog's version" "$(dpkg-parsechangelog -l "$WORK/deb-changelog" -S Version 2>&1)" "$VERSION"
finish "the .deb's fields, files (owned by root, with the commit's time), manual page, completion, documents and changelog"

PROGRAM=$DEBDIR/usr/bin/bspconvert
depends=$(dpkg-deb -f "$DIST/$DEB" Depends)
depended=$(tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/[ (].*//' | tr '\n' ' ')
needed=$(needed_libraries "$PROGRAM" | tr '\n' ' ')
for library in $needed; do
  # dpkg knows the link the library is found by, or the file it names (not through /lib's link).
  path=$(ldconfig -p | awk -v name="$library" '$1 == name && /x86-64/ {print $NF; exit}')
  package=
  for candidate in "$path" "$(dirname "$path")/$(basename "$(realpath "$path")")" "$(realpath "$path")"; do
    [ -n "$path" ] || break
    package=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$package" ] && break
  done
  if [ -z "$package" ]; then
    problem "needs $library, which no installed package provides"
  elif [[ " $depended " != *" $package "* ]]; then
    problem "needs $library from $package, which Depends ($depends) does not name"
  fi
done
case " $needed " in *" libz.so.1 "*) ;; *) problem "does not use the system's zlib (needs: $needed)" ;; esac
finish "every library /usr/bin/bspconvert needs ($needed) is in Depends: $depends"

version_out=$("$PROGRAM" --version 2>&1 | tr -d '\r')
expect_equal "usr/bin/bspconvert --version" "$version_out" "bspconvert $VERSION"
convert_and_compare "the .deb's bspconvert" "$PROGRAM"
finish "the .deb's usr/bin/bspconvert converts ${#OUTPUTS[@]} worlds to the native converter's bytes"

if ! python3 "$ROOT/tests/dist/check_docs.py" "$PROGRAM" "$WORK/deb-manpage" \
    "$DEBDIR/usr/share/bash-completion/completions/bspconvert" > "$WORK/docs.out" 2>&1; then
  problem "tests/dist/check_docs.py:"
  while IFS= read -r line; do problem "  $line"; done < "$WORK/docs.out"
fi
finish "the .deb's manual page and completion are in step with its program"

# Errors and warnings fail; every tag lintian gives is shown.
lintian --fail-on error,warning --display-info --pedantic "$DIST/$DEB" > "$WORK/lintian.out" 2>&1
status=$?
tags=$(grep -E '^[EWIPX]: ' "$WORK/lintian.out")
[ $status -eq 0 ] || problem "lintian ended with status $status:"
while IFS= read -r line; do [ -n "$line" ] && problem "  $line"; done <<< "$tags"
[ $status -eq 0 ] && [ -n "$tags" ] && echo "    lintian's notes: $tags"
finish "lintian reports no error or warning for the .deb (with --pedantic: $(grep -c -E '^[EWIPX]: ' "$WORK/lintian.out") tags)"

# --- The web page's zip ----------------------------------------------------------------------

SITE=$WORK/web
mkdir -p "$SITE"
entries=$(unzip -Z1 "$DIST/$WEBZIP" | tr '\n' ' ')
expect_equal "files in the web zip, in order" "$entries" "LICENSE THIRD-PARTY-NOTICES bspconvert-site.js index.html style.css "
times=$(zipinfo -T "$DIST/$WEBZIP" | awk '/^[-d]/ {print substr($7, 1, 13)}' | sort -u | tr '\n' ' ')
expect_equal "the web zip's file times" "$times" "$zip_time "
unzip -q "$DIST/$WEBZIP" -d "$SITE" || problem "unzip of the web zip failed"
expect_same_file "$SITE/LICENSE" "$ROOT/LICENSE"
expect_same_file "$SITE/THIRD-PARTY-NOTICES" "$ROOT/THIRD-PARTY-NOTICES"
grep -q '<script[^>]*src="bspconvert-site.js"' "$SITE/index.html" 2>/dev/null ||
  problem "index.html does not load bspconvert-site.js"
# The page's own files (not the licence texts): at most 2 MB, for a page opened from a disk or mail.
site_bytes=$(cat "$SITE/index.html" "$SITE/style.css" "$SITE/bspconvert-site.js" 2>/dev/null | wc -c)
[ "$site_bytes" -le $((2 * 1024 * 1024)) ] || problem "the page's files total $site_bytes bytes, more than 2 MB"
# The WebAssembly travels inside the script, as base64 of a module ("\0asm").
grep -q 'AGFzbQ' "$SITE/bspconvert-site.js" 2>/dev/null || problem "bspconvert-site.js holds no WebAssembly"
finish "the web zip holds index.html with its script and style ($site_bytes bytes), LICENSE and notices, with the commit's time"

# --- The Blender add-on's zip ---------------------------------------------------------------

ADDON=$WORK/blender
mkdir -p "$ADDON"
entries=$(unzip -Z1 "$DIST/$BLENDERZIP" | tr '\n' ' ')
expected=$(cd "$ROOT/blender" && { printf '%s\n' vortalin_world/*.py vortalin_world/blender_manifest.toml \
  vortalin_world/README.md vortalin_world/LICENSE vortalin_world/THIRD-PARTY-NOTICES \
  vortalin_world/bin/linux-x86_64/bspconvert vortalin_world/bin/windows-x86_64/bspconvert.exe; } | LC_ALL=C sort | tr '\n' ' ')
expect_equal "files in the Blender zip, in order" "$entries" "$expected"
times=$(zipinfo -T "$DIST/$BLENDERZIP" | awk '/^[-d]/ {print substr($7, 1, 13)}' | sort -u | tr '\n' ' ')
expect_equal "the Blender zip's file times" "$times" "$zip_time "
unzip -q "$DIST/$BLENDERZIP" -d "$ADDON" || problem "unzip of the Blender zip failed"
for module in "$ROOT"/blender/vortalin_world/*.py "$ROOT/blender/vortalin_world/blender_manifest.toml"; do
  case $(basename "$module") in
    __init__.py | blender_manifest.toml) ;;  # their version's line is the zip's own: below
    *) expect_same_file "$ADDON/vortalin_world/$(basename "$module")" "$module" ;;
  esac
done
# bl_info and the manifest as in the sources, but for the version, which the zip's build writes
# over the sources' 0.0.0 from the release's.
expect_equal "the zip's __init__.py" "$(cat "$ADDON/vortalin_world/__init__.py" 2>&1)" \
  "$(sed -E 's/^    "version": \(0, 0, 0\), +# .*$/    "version": ('"${VERSION//./, }"'),/' "$ROOT/blender/vortalin_world/__init__.py")"
expect_equal "the zip's blender_manifest.toml" "$(cat "$ADDON/vortalin_world/blender_manifest.toml" 2>&1)" \
  "$(sed -E 's/^version = "0\.0\.0" +# .*$/version = "'"$VERSION"'"/' "$ROOT/blender/vortalin_world/blender_manifest.toml")"
expect_same_file "$ADDON/vortalin_world/README.md" "$ROOT/doc/blender.md"
expect_same_file "$ADDON/vortalin_world/LICENSE" "$ROOT/LICENSE"
expect_same_file "$ADDON/vortalin_world/THIRD-PARTY-NOTICES" "$ROOT/THIRD-PARTY-NOTICES"
expect_same_file "$ADDON/vortalin_world/bin/windows-x86_64/bspconvert.exe" "$WIN/bspconvert.exe"
expect_same_file "$ADDON/vortalin_world/bin/linux-x86_64/bspconvert" "$LIN/$TOP/bin/bspconvert"
grep -q "^version = \"$VERSION\"$" "$ADDON/vortalin_world/blender_manifest.toml" 2>/dev/null ||
  problem "the manifest's version is not $VERSION"
# The manifest within the limits that Blender's manual gives (and `blender --command extension
# validate` holds), which an extension must meet to be installed from disk or published.
python3 "$ROOT/tests/dist/check_blender_manifest.py" "$ADDON/vortalin_world/blender_manifest.toml" "$VERSION" \
  > "$WORK/manifest-check.out" 2>&1 || problem "the Blender manifest: $(cat "$WORK/manifest-check.out")"
# And Blender's own check of the zip, in the Blenders that take it as an extension: 4.3 and 5.2,
# in the roots of make blender-roots (tests/blender/run_in_root.sh).
for suite in trixie sid; do
  if ! "$ROOT/tests/blender/run_in_root.sh" "$suite" "$WORK/blender-$suite" --folder "$DIST" -- \
       blender --command extension validate "$DIST/$BLENDERZIP" > "$WORK/validate-$suite.out" 2>&1 ||
     ! grep -q '^Success parsing TOML' "$WORK/validate-$suite.out"; then
    problem "Blender in the $suite root does not validate $BLENDERZIP: $(cat "$WORK/validate-$suite.out")"
  fi
done
finish "the Blender zip holds the add-on (its version written in, its manifest within Blender's limits, validated by Blender 4.3 and 5.2), the release's Linux and Windows programs, README, LICENSE and notices, with the commit's time"

# --- The npm package -------------------------------------------------------------------------

NPMDIR=$WORK/npm
mkdir -p "$NPMDIR/project"
entries=$(tar -tzf "$DIST/$NPM" | LC_ALL=C sort | tr '\n' ' ')
expected="package/LICENSE package/README.md package/THIRD-PARTY-NOTICES package/bin/bspconvert-cli.cjs"
expected+=" package/bin/bspconvert.cjs package/bspconvert-worker.mjs package/bspconvert.d.ts package/bspconvert.mjs"
expected+=" package/bspconvert.wasm"
expected+=" package/package.json "
expect_equal "files in the npm package" "$entries" "$expected"
tar -xzf "$DIST/$NPM" -C "$NPMDIR" || problem "tar -x of the npm package failed"
expect_same_file "$NPMDIR/package/LICENSE" "$ROOT/LICENSE"
expect_same_file "$NPMDIR/package/THIRD-PARTY-NOTICES" "$ROOT/THIRD-PARTY-NOTICES"
fields=$(node -e 'const p = require(process.argv[1]); console.log([p.name, p.version, p.license, p.bin && p.bin.bspconvert].join(" "))' \
  "$NPMDIR/package/package.json" 2>&1)
expect_equal "package.json's name, version, license and bin" "$fields" "bspconvert $VERSION MIT bin/bspconvert.cjs"
finish "the npm package holds the module, the WebAssembly, the console program, LICENSE and notices; its package.json says MIT"

# Installed as a user would, from the file alone, without the network.
(cd "$NPMDIR/project" && echo '{ "name": "bspconvert-release-check", "private": true }' > package.json &&
  timeout 300 npm install --offline --no-audit --no-fund --loglevel=error "$DIST/$NPM" > "$WORK/npm-install.out" 2>&1) ||
  problem "npm install --offline of the tarball failed: $(head -c 600 "$WORK/npm-install.out")"
NPM_BIN=$NPMDIR/project/node_modules/.bin/bspconvert
version_out=$("$NPM_BIN" --version 2>&1 | tr -d '\r')
expect_equal "the package's bspconvert --version" "$version_out" "bspconvert $VERSION"
convert_and_compare "the npm package's bspconvert" "$NPM_BIN"
finish "the installed npm package's bspconvert, under Node.js, converts ${#OUTPUTS[@]} worlds to the native converter's bytes"

# The module, imported by name, converts each world to the native converter's bytes.
cat > "$NPMDIR/project/convert.mjs" <<'SCRIPT'
import { readFile } from 'node:fs/promises';
import { basename } from 'node:path';
import { convert, version } from 'bspconvert';
const [reference, ...worlds] = process.argv.slice(2);
const problems = [];
for (const world of worlds) {
  const { output, outputName } = await convert(await readFile(world), { name: basename(world) });
  const expected = await readFile(`${reference}/${outputName}`);
  if (Buffer.compare(Buffer.from(output), expected) !== 0) {
    problems.push(`${basename(world)}: ${outputName} (${output.length} bytes) is not the native converter's (${expected.length} bytes)`);
  }
}
console.log(problems.length ? problems.join('\n') : `ok ${version()} ${worlds.length}`);
SCRIPT
module_out=$(cd "$NPMDIR/project" && timeout 300 node convert.mjs "$WORK/reference" "$WORLDS"/*.bsp "$WORLDS/Large.BSP" 2>&1)
expect_equal "import('bspconvert') converting the worlds" "$module_out" "ok $VERSION ${#OUTPUTS[@]}"
finish "import('bspconvert') from the installed package converts ${#OUTPUTS[@]} worlds to the native converter's bytes"

# --- The notices against the link maps of the release builds ------------------------------------

tr -d '\r' < "$WIN/THIRD-PARTY-NOTICES.txt" > "$WORK/windows-notices"
for run in "windows:$WORK/windows-notices" "linux:$LIN/$TOP/THIRD-PARTY-NOTICES"; do
  release=${run%%:*}
  arguments=(--notices "${run#*:}" --map "$release=$ROOT/build-dist-$release/src/app/bspconvert_cli.map")
  if [ "$release" = linux ]; then
    arguments+=(--map "deb=$ROOT/build-dist-deb/src/app/bspconvert_cli.map"
                --deb-copyright "$DEBDIR/usr/share/doc/bspconvert/copyright" --deb-depends "$depends")
  fi
  if ! python3 "$ROOT/tests/dist/check_notices.py" --source "$ROOT" --libdeflate "$LIBDEFLATE" \
      "${arguments[@]}" > "$WORK/notices.out" 2>&1; then
    problem "tests/dist/check_notices.py on the $release release's notices:"
    while IFS= read -r line; do problem "  $line"; done < "$WORK/notices.out"
  fi
done
# The web files' notices (the same text in both) against what make web's bundles and links hold.
if ! python3 "$ROOT/tests/dist/check_notices.py" --source "$ROOT" --libdeflate "$LIBDEFLATE" \
    --notices "$SITE/THIRD-PARTY-NOTICES" --web "$WEB_BUILD" > "$WORK/notices.out" 2>&1; then
  problem "tests/dist/check_notices.py on the web files' notices:"
  while IFS= read -r line; do problem "  $line"; done < "$WORK/notices.out"
fi
finish "the shipped notices and the .deb's copyright name what each program holds"

cases_summary
