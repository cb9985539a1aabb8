#!/usr/bin/env bash
# Exports the sample world and generated worlds (realistic and adversarial, plain and in the
# container) with `bspconvert --gltf`, then checks every .glb with two readers of their own:
#   the Khronos glTF validator (validate.mjs): 0 errors, and 0 warnings where there is geometry;
#   assimp (`assimp info`): as glTF meshes, the meshes and faces that bspconvert reported; read
#   raw, one mesh per primitive with its vertices and faces as the file's own JSON counts them.
# Usage: tests/gltf/check_exports.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm assimp; do
  command -v "$tool" > /dev/null || { echo "check_exports: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# The validator, installed from the committed lockfile into the build tree; again only when the
# lockfile changes.
validator="$build/gltf-validator"
if ! cmp -s "$here/package-lock.json" "$validator/package-lock.json" || [ ! -d "$validator/node_modules" ]; then
  rm -rf "$validator"
  mkdir -p "$validator"
  cp "$here/package.json" "$here/package-lock.json" "$here/validate.mjs" "$validator/"
  (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error)
fi
cp "$here/validate.mjs" "$validator/"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make_sample_world" "$work/sample.bsp"
"$build/tools/generate_world" "$work/realistic.bsp" --seed 11 --megabytes 2 --blocks 48
"$build/tools/generate_world" "$work/realistic_container.bsp" --seed 12 --megabytes 1 --blocks 20 --container
for seed in 1 2 3 4 5 6; do
  "$build/tools/generate_world" "$work/adversarial$seed.bsp" --seed "$seed" --megabytes 1 --blocks 24 --adversarial
done
printf 'DLRW%028d' 0 | tr 0 '\0' > "$work/empty.bsp"

status=0
"$build/src/app/bspconvert" --gltf "$work"/*.bsp > "$work/exported.txt" 2> "$work/warnings.txt" || status=$?
cat "$work/warnings.txt"
if [ "$status" -ne 0 ]; then echo "FAIL: bspconvert --gltf ended with status $status"; exit 1; fi

failures=0
node "$validator/validate.mjs" "$work"/*.glb > "$work/validated.txt" || failures=$((failures + 1))
cat "$work/validated.txt"

count() { grep -E "^$1: " | head -1 | tr -s ' ' | cut -d' ' -f2; }
while IFS= read -r line; do
  # "<file>.glb: N meshes, V vertices, T triangles"
  file=${line%%: *}
  read -r meshes vertices triangles <<< "$(sed -E 's/.*: ([0-9]+) meshes, ([0-9]+) vertices, ([0-9]+) triangles$/\1 \2 \3/' <<< "$line")"
  # "<file>: ...; meshes M, primitives P, vertices V, triangles T" (vertices summed over primitives)
  read -r primitives primitiveVertices < <(grep -F "$file: " "$work/validated.txt" |
    sed -E 's/.*primitives ([0-9]+), vertices ([0-9]+), .*/\1 \2/')
  raw=$(assimp info "$file" -r 2>&1 || true)
  got="$(count Meshes <<< "$raw") $(count Vertices <<< "$raw") $(count Faces <<< "$raw")"
  want="$primitives $primitiveVertices $triangles"
  # assimp's default post-processing refuses a scene without materials: the empty scene is read raw only.
  if [ "$meshes" -gt 0 ]; then
    info=$(assimp info "$file" 2>&1 || true)
    got="$(count Meshes <<< "$info") $(count Faces <<< "$info") / $got"
    want="$meshes $triangles / $want"
  fi
  if [ "$got" = "$want" ]; then
    echo "assimp $(basename "$file"): $got"
  else
    echo "FAIL assimp $(basename "$file"): [meshes faces /] raw meshes vertices faces: $got, expected $want"
    failures=$((failures + 1))
  fi
done < "$work/exported.txt"

[ "$(wc -l < "$work/exported.txt")" -eq "$(ls "$work"/*.bsp | wc -l)" ] || { echo "FAIL: not every world was exported"; failures=$((failures + 1)); }
if [ "$failures" -ne 0 ]; then echo "$failures checks failed"; exit 1; fi
echo "every export passed"
