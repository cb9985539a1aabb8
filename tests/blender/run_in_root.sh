#!/usr/bin/env bash
# Runs a command (Blender, or xvfb-run and Blender) inside one of the Blender roots that
# scripts/make-blender-roots.sh makes, as root with chroot, in a mount namespace of its own: the
# folders named with --folder (the source tree, the build folder) are seen inside at the same paths,
# and /proc, /dev and /sys as the machine's; nothing stays mounted once the command ends. The
# environment is the caller's (the tests' own Blender user folders among it), with HOME in the
# scratch folder given first.
# Usage: tests/blender/run_in_root.sh ROOT SCRATCH [--folder DIR]... -- COMMAND [ARGUMENTS...]
set -euo pipefail
root=$1 scratch=$2
shift 2
folders=(/proc /dev /sys)
while [ "${1:-}" = --folder ]; do
  folders+=("$2")
  shift 2
done
[ "${1:-}" = -- ] && shift
if [ ! -x "$root/usr/bin/blender" ] || [ ! -f "$root/.bspconvert-root" ]; then
  echo "FAIL: no Blender root at $root: make blender-roots makes it" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: Blender in $root runs with chroot, which needs root" >&2
  exit 1
fi
mkdir -p "$scratch"
export HOME=$scratch
exec unshare --mount --propagation private bash -c '
root=$1 count=$2
shift 2
for folder in "${@:1:$count}"; do
  mkdir -p "$root$folder"
  mount --rbind "$folder" "$root$folder"
done
shift "$count"
exec chroot "$root" "$@"' run-in-root "$root" "${#folders[@]}" "${folders[@]}" "$@"
