#!/usr/bin/env bash
# Prints the program's version, the one that CMakeLists.txt's project() sets: the release files'
# names, the npm package, the manual page and the checks of the release all take it from here
# (CMake itself checks when it configures that this reads what project() says).
# Usage: scripts/version.sh
set -euo pipefail
lists=$(cd "$(dirname "$0")/.." && pwd)/CMakeLists.txt
version=$(sed -n 's/^[[:space:]]*project([[:space:]]*bspconvert[[:space:]][[:space:]]*VERSION[[:space:]][[:space:]]*\([0-9][0-9.]*\)[[:space:])].*/\1/p' "$lists")
if [ -z "$version" ] || [ "$(wc -l <<< "$version")" -ne 1 ]; then
  echo "scripts/version.sh: no single \"project(bspconvert VERSION x.y.z ...)\" line in $lists" >&2
  exit 1
fi
echo "$version"
