#!/usr/bin/env bash
# Fetches libdeflate's source from Debian's source package, for the Windows build (Debian has no
# libdeflate for mingw-w64). The tarball is checked against the SHA-256 pinned here before it is
# unpacked. Usage: scripts/fetch-libdeflate-source.sh <folder>; prints the source folder.
set -euo pipefail
version=1.14
sha256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
dest=$(mkdir -p "$1" && cd "$1" && pwd)
source_dir="$dest/libdeflate-$version"
if [ -f "$source_dir/libdeflate.h" ]; then echo "$source_dir"; exit 0; fi

# A private apt configuration with Debian's source index, so that the machine's own is untouched.
apt_dir="$dest/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
cat > "$apt_dir/sources/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
             -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root -q)
apt-get "${apt_options[@]}" update >&2
(cd "$dest" && apt-get "${apt_options[@]}" source --download-only "libdeflate=$version-1" >&2)

tarball="$dest/libdeflate_$version.orig.tar.gz"
echo "$sha256  $tarball" | sha256sum --check --quiet >&2
tar -xzf "$tarball" -C "$dest"
echo "$source_dir"
