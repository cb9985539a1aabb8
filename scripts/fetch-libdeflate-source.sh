#!/usr/bin/env bash
# Fetches libdeflate's source from Debian's source package, the one compressor of every build
# (Linux, Windows and later front ends alike, so that a world gives the same bytes everywhere).
# The tarball is checked against the SHA-256 pinned here before it is unpacked, then
# scripts/libdeflate-1.14-nonfinal.patch is applied (it adds the entry point that ends a chunk
# without marking it final, and gives WebAssembly 64-bit machine words). A folder already unpacked and patched with this very patch is kept;
# with another patch it is unpacked afresh from the tarball, which is fetched only once.
# Usage: scripts/fetch-libdeflate-source.sh <folder>; prints the source folder.
set -euo pipefail
version=1.14
sha256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
patch_file=$(cd "$(dirname "$0")" && pwd)/libdeflate-$version-nonfinal.patch
dest=$(mkdir -p "$1" && cd "$1" && pwd)
source_dir="$dest/libdeflate-$version"
tarball="$dest/libdeflate_$version.orig.tar.gz"
patch_sum=$(sha256sum < "$patch_file" | cut -d' ' -f1)
stamp="$source_dir/.bspconvert-patch-sha256"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$patch_sum" ]; then echo "$source_dir"; exit 0; fi

# Unpacks the checked tarball afresh and patches it; the stamp is written last.
unpack() {
  echo "$sha256  $tarball" | sha256sum --check --quiet >&2
  rm -rf "$source_dir"
  tar -xzf "$tarball" -C "$dest"
  patch --quiet --forward -p1 -d "$source_dir" < "$patch_file" >&2
  echo "$patch_sum" > "$stamp"
  echo "$source_dir"
}
if echo "$sha256  $tarball" | sha256sum --check --quiet --status 2>/dev/null; then unpack; exit 0; fi

# Debian's source package, through the machine's own apt entries (scripts/fetch-debian-source.sh).
"$(dirname "$0")/fetch-debian-source.sh" "$dest" "libdeflate=$version-1"
unpack
