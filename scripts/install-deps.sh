#!/usr/bin/env bash
# Installs the Debian packages that the converter needs, and those named, if any is missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

# patch applies the project's patch to libdeflate's source (scripts/fetch-libdeflate-source.sh);
# nlohmann-json's headers (header-only) are compiled into the .glb reader of every build.
packages=(cmake make g++ patch zlib1g-dev nlohmann-json3-dev "$@")
missing=()
for package in "${packages[@]}"; do
  # A Node.js from elsewhere (NodeSource ships npm inside its nodejs package, which Debian's npm
  # package would conflict with) is kept.
  case $package in
    nodejs) command -v node > /dev/null && continue ;;
    npm) command -v npm > /dev/null && continue ;;
  esac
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
