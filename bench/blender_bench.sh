#!/usr/bin/env bash
# Opening the 64 MB test world in Blender: the add-on (its --gltf run and the objects it builds)
# against Blender's own glTF importer on the same world's .glb. Prints one figure per way and
# their ratio; not a test (speed is not tested).
#   bench/blender_bench.sh [build folder]        (default build/: bspconvert and generate_world)
# MEGABYTES and BLOCKS (default 64 and 4096) choose another world, for a quick look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
command -v blender > /dev/null || { echo "blender is not installed (make test-deps)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
megabytes=${MEGABYTES:-64}
blocks=${BLOCKS:-4096}
"$build/tools/generate_world" --seed 2024 --megabytes "$megabytes" --blocks "$blocks" "$work/world64.bsp"
"$build/src/app/bspconvert" --gltf --no-wait "$work/world64.bsp" -o "$work/world64.glb" > /dev/null
echo "world: generate_world --seed 2024 --megabytes $megabytes --blocks $blocks; $(blender --version 2>/dev/null | head -n 1)"
declare -A figure
for mode in addon gltf gltf-numpy-bool; do
  line=$(PATH="$build/src/app:$PATH" blender --background --factory-startup --python "$root/bench/blender_open.py" \
    -- "$work/world64.bsp" "$work/world64.glb" "$mode" 2>&1 | { grep -a -E '^(seconds|failed) ' || true; } | tail -n 1)
  case $line in
    seconds*) read -r _ _ seconds objects <<< "$line"; figure[$mode]=$seconds
              echo "$mode: ${seconds} s, $objects objects" ;;
    *) echo "$mode: ${line:-no result} " ;;
  esac
done
label_addon="the add-on (File > Import > Vortalin world)"
label_gltf="Blender's glTF importer (File > Import > glTF 2.0) on the world's .glb"
echo "addon = $label_addon; gltf = $label_gltf; gltf-numpy-bool = the same with numpy.bool restored"
for gltf in gltf gltf-numpy-bool; do
  if [ -n "${figure[addon]:-}" ] && [ -n "${figure[$gltf]:-}" ]; then
    awk -v a="${figure[addon]}" -v g="${figure[$gltf]}" -v m="$gltf" 'BEGIN { printf "ratio addon / %s: %.2f\n", m, a / g }'
  else
    echo "ratio addon / $gltf: none (one of them did not finish)"
  fi
done
