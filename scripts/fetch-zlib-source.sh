#!/usr/bin/env bash
# Fetches zlib's source from Debian's source package zlib 1:1.2.13.dfsg-1, the zlib that Debian 12
# builds its zlib1g from (Debian's two patches touch only the build of minizip and of the shared
# library, so the upstream tarball is taken alone). The WebAssembly build compiles its inflate from
# it, so that a damaged container gives the very messages of the Linux build. The tarball is checked
# against the SHA-256 pinned here before it is unpacked; it is fetched only once.
# Usage: scripts/fetch-zlib-source.sh <folder>; prints the source folder.
set -euo pipefail
version=1.2.13
sha256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
dest=$(mkdir -p "$1" && cd "$1" && pwd)
source_dir="$dest/zlib-$version"
tarball="$dest/zlib_$version.dfsg.orig.tar.bz2"
stamp="$source_dir/.bspconvert-sha256"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sha256" ]; then echo "$source_dir"; exit 0; fi

if ! echo "$sha256  $tarball" | sha256sum --check --quiet --status 2>/dev/null; then
  "$(dirname "$0")/fetch-debian-source.sh" "$dest" "zlib=1:$version.dfsg-1"
fi
echo "$sha256  $tarball" | sha256sum --check --quiet >&2
rm -rf "$source_dir"
mkdir -p "$source_dir"
tar -xjf "$tarball" -C "$source_dir" --strip-components=1
echo "$sha256" > "$stamp"
echo "$source_dir"
