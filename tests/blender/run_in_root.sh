#!/usr/bin/env bash
# Runs a command (Blender, or xvfb-run and Blender) inside one of the Blender roots that
# scripts/make-blender-roots.sh makes (SUITE: trixie or sid, in $BSPCONVERT_BLENDER_ROOTS, else
# /var/cache/bspconvert/blender-roots), as root with chroot, in a mount namespace of its own: a
# fresh tmpfs on the root's /tmp, the machine's /proc, /dev and /sys, and the scratch folder and
# the folders named with --folder (the source tree, the build folder) at their own paths. Nothing
# stays mounted once the command ends, and what it writes outside those folders goes to the tmpfs
# (HOME is the scratch folder): the root is left as it was, but for the empty folders that the
# mounts need. The environment is the caller's (the tests' own Blender user folders among it).
# Usage: tests/blender/run_in_root.sh SUITE SCRATCH [--folder DIR]... -- COMMAND [ARGUMENTS...]
set -euo pipefail
root=${BSPCONVERT_BLENDER_ROOTS:-/var/cache/bspconvert/blender-roots}/$1
scratch=$2
shift 2
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
folders=(/proc /dev /sys)
while [ "${1:-}" = --folder ]; do
  folders+=("$(cd "$2" && pwd)")
  shift 2
done
# The scratch folder is mounted too, unless a folder mounted already holds it (the tests' own
# remove and make it again, which a mount point would not let them).
inside=""
for folder in "${folders[@]:3}"; do
  case $scratch/ in "$folder"/*) inside=yes ;; esac
done
[ -n "$inside" ] || folders+=("$scratch")
[ "${1:-}" = -- ] && shift
if [ ! -x "$root/usr/bin/blender" ] || [ ! -f "$root/.bspconvert-root" ]; then
  echo "FAIL: no Blender root at $root: make blender-roots makes it" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: Blender in $root runs with chroot, which needs root" >&2
  exit 1
fi
export HOME=$scratch
exec unshare --mount --propagation private bash -c '
set -e
root=$1 count=$2
shift 2
mount -t tmpfs tmpfs "$root/tmp"
for folder in "${@:1:$count}"; do
  mkdir -p "$root$folder"
  mount --rbind "$folder" "$root$folder"
done
shift "$count"
exec chroot "$root" "$@"' run-in-root "$root" "${#folders[@]}" "${folders[@]}" "$@"
