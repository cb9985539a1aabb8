#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, if any is missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

packages=(cmake make g++ zlib1g-dev libdeflate-dev libgtest-dev nlohmann-json3-dev assimp-utils "$@")
# Node.js and npm run the glTF validator of the tests. A Node.js from elsewhere (NodeSource ships
# npm inside its nodejs package, which Debian's npm package would conflict with) is kept.
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
