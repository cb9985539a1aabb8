#!/usr/bin/env bash
# Packs the Blender add-on (blender/vortalin_world) as Blender's "Install add-on" / "Install from
# disk" takes it: one top-level folder, vortalin_world/, holding the add-on's modules and manifest,
# the programs under bin/<system>/ (the add-on runs the one for the system it is on), README.md
# (doc/blender.md), LICENSE and THIRD-PARTY-NOTICES. The same inputs give the same bytes: every
# file carries SOURCE_DATE_EPOCH's time (1980-01-01 without it, the oldest a zip holds), plain
# modes, and the names go in in name order.
# Usage: [SOURCE_DATE_EPOCH=<seconds>] scripts/make-blender-zip.sh <out.zip> <linux program> [<windows program>]
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 <out.zip> <linux program> [<windows program>]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$(dirname "$1")" && cd "$(dirname "$1")" && pwd)/$(basename "$1")
linux_program=$2
windows_program=${3:-}
export TZ=UTC LC_ALL=C.UTF-8
epoch=${SOURCE_DATE_EPOCH:-315532800}
umask 022

fail() { echo "make-blender-zip: $*" >&2; exit 1; }
[ -f "$linux_program" ] || fail "no Linux program at $linux_program"
[ -z "$windows_program" ] || [ -f "$windows_program" ] || fail "no Windows program at $windows_program"

# The add-on's version is the program's, written here into the zip's copies of the manifest and of
# bl_info: the sources hold 0.0.0 on the one line of each that carries it (so that the add-on loads
# from the source tree too), marked by a comment that names this script.
version=$("$root/scripts/version.sh")
addon=$root/blender/vortalin_world

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/vortalin_world
mkdir -p "$top"
cp "$addon"/*.py "$addon/blender_manifest.toml" "$top/"

# Replaces the one line of a copied file that matches `pattern` (an extended regular expression,
# whole line) with `line`; fails unless exactly one line matches.
write_version() {
  local file=$1 pattern=$2 line=$3 count
  count=$(grep -cE "^$pattern\$" "$top/$file" || true)
  [ "$count" = 1 ] || fail "blender/vortalin_world/$file: $count lines match \"$pattern\", not one (the version's line, written by this script)"
  PATTERN="^$pattern\$" LINE=$line awk '$0 ~ ENVIRON["PATTERN"] { print ENVIRON["LINE"]; next } { print }' \
    "$top/$file" > "$top/$file.new"
  mv "$top/$file.new" "$top/$file"
}
write_version blender_manifest.toml 'version = "0\.0\.0" +# .*make-blender-zip\.sh.*' "version = \"$version\""
write_version __init__.py '    "version": \(0, 0, 0\), +# .*make-blender-zip\.sh.*' "    \"version\": (${version//./, }),"
install -D -m 0755 "$linux_program" "$top/bin/linux-x86_64/bspconvert"
[ -z "$windows_program" ] || install -D -m 0755 "$windows_program" "$top/bin/windows-x86_64/bspconvert.exe"
cp "$root/doc/blender.md" "$top/README.md"
cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$top/"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
find "$top/bin" -type f -exec chmod 0755 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "$out"
# -X: no owners or extra times; -D: no folder entries; the names in a fixed order.
(cd "$stage" && find vortalin_world -type f | LC_ALL=C sort | zip -q -X -D -9 "$out" -@)
