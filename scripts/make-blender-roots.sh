#!/usr/bin/env bash
# Makes the Debian root file systems in which the add-on's tests run the Blenders that modders use
# beside Debian 12's 3.4: Debian 13 (trixie, Blender 4.3) and Debian unstable (sid, Blender 5.2).
# Each is made by debootstrap --variant=minbase from the Debian archive that this machine's apt
# already uses (read from its configuration: no archive is named here), with Blender and what the
# tests need in it that apt does not pull in without recommended packages: zip (the tests pack the
# release's zip), xvfb and xauth (the tests with a window), python3-cattr and python3-requests
# (Blender 5.2's extension manager imports them). Unstable's release file may have expired on the
# archive, so apt inside the roots does not check its date.
#
# The roots live outside the clone, in a cache folder of the machine, so that every clone and every
# CI run on it reuses them: a root made by this very script (its SHA-256 in the root's stamp) is
# kept, any other is made afresh (about 2 minutes and 1.5 to 1.8 GB each). Needs root.
# Usage: scripts/make-blender-roots.sh [ROOTS_FOLDER]
#   (default: $BSPCONVERT_BLENDER_ROOTS, else /var/cache/bspconvert/blender-roots); prints the folder.
set -euo pipefail
roots=${1:-${BSPCONVERT_BLENDER_ROOTS:-/var/cache/bspconvert/blender-roots}}
suites=(trixie sid)
packages=(blender zip xvfb xauth python3-cattr python3-requests)
stamp_sum=$(sha256sum < "$0" | cut -d' ' -f1)

made() { [ -f "$1/.bspconvert-root" ] && [ "$(cat "$1/.bspconvert-root")" = "$stamp_sum" ]; }

missing=()
for suite in "${suites[@]}"; do made "$roots/$suite" || missing+=("$suite"); done
if [ ${#missing[@]} -eq 0 ]; then echo "$roots"; exit 0; fi

if [ "$(id -u)" != 0 ]; then
  echo "making the Blender roots ${missing[*]} in $roots needs root (debootstrap, chroot)" >&2
  exit 1
fi
command -v debootstrap > /dev/null || "$(dirname "$0")/install-deps.sh" debootstrap >&2

# The archive of this machine's own release: the entry of apt's configuration whose suite is the
# release's codename, as apt itself lists its index targets.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
          awk -v suite="$codename" '$2 == suite && $3 == "main" { print $1; exit }')
if [ -z "$archive" ]; then
  echo "apt names no archive of $codename with main (apt-get indextargets; run apt-get update first?)" >&2
  exit 1
fi

mkdir -p "$roots"
# One run at a time makes them: another waits here, and then finds them made.
exec 9> "$roots/.lock"
flock 9
for suite in "${missing[@]}"; do
  root="$roots/$suite"
  made "$root" && continue
  partial="$root.partial"
  echo "making the Blender root $root from $archive (its log: $partial.log)" >&2
  rm -rf "$partial"
  # Every step in a mount namespace of its own (debootstrap's mounts, and those that apt and the
  # packages' scripts need), so that nothing stays mounted whatever happens; any step that fails
  # fails the root.
  if ! unshare --mount --propagation private sh -c '
      set -e
      root=$1 suite=$2 archive=$3
      shift 3
      debootstrap --variant=minbase "$suite" "$root" "$archive"
      printf "Acquire::Check-Valid-Until \"false\";\nAPT::Install-Recommends \"false\";\n" \
        > "$root/etc/apt/apt.conf.d/90bspconvert"
      mount --rbind /proc "$root/proc"
      mount --rbind /dev "$root/dev"
      chroot "$root" apt-get update -q
      DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q "$@"
      chroot "$root" apt-get clean
      chroot "$root" blender --version' sh "$partial" "$suite" "$archive" "${packages[@]}" > "$partial.log" 2>&1; then
    echo "the Blender root $suite could not be made: see $partial.log" >&2
    exit 1
  fi
  echo "$stamp_sum" > "$partial/.bspconvert-root"
  rm -rf "$root"
  mv "$partial" "$root"
  mv "$partial.log" "$root.log"
done
echo "$roots"
