#!/usr/bin/env bash
# Holds `bspconvert --json` to its written contract, doc/events.schema.json, on runs of every kind:
# a folder of good and damaged worlds (one with a name that is not UTF-8), a large world whose
# lines must come in as they are written, --gltf, --import-gltf with a good and a broken .glb.
# check_events.mjs validates every line with Ajv and checks the order of the events, the percents
# and the last "done" against the run's exit status.
# Usage: tests/events/check_json_events.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../doc/events.schema.json"
for tool in node npm; do
  command -v "$tool" > /dev/null || { echo "check_json_events: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# The validator, installed from the committed lockfile into the build tree; again only when the
# lockfile changes.
validator="$build/events-validator"
if ! cmp -s "$here/package-lock.json" "$validator/package-lock.json" || [ ! -d "$validator/node_modules" ]; then
  rm -rf "$validator"
  mkdir -p "$validator"
  cp "$here/package.json" "$here/package-lock.json" "$validator/"
  (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error)
fi
cp "$here/check_events.mjs" "$validator/"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bspconvert="$build/src/app/bspconvert"
mkdir "$work/maps" "$work/good" "$work/large"
"$build/tools/make_sample_world" "$work/maps/sample.bsp"
"$build/tools/generate_world" "$work/maps/realistic.bsp" --seed 11 --megabytes 2 --blocks 48
"$build/tools/generate_world" "$work/maps/container.bsp" --seed 12 --megabytes 1 --blocks 20 --container
"$build/tools/generate_world" "$work/maps/adversarial.bsp" --seed 3 --megabytes 1 --blocks 24 --adversarial
head -c 300 "$work/maps/realistic.bsp" > "$work/maps/cut.bsp"
printf 'not a world' > "$work/maps/text.bsp"
printf 'DLRW%028d' 0 | tr 0 '\0' > "$work/maps/empty.bsp"
cp "$work/maps/sample.bsp" "$work/maps/$(printf 'caf\351.bsp')"
mkdir "$work/maps/folder.bsp"  # a folder whose name looks like a world's: not taken
cp "$work/maps/sample.bsp" "$work/maps/realistic.bsp" "$work/good/"
"$build/tools/generate_world" "$work/large/large.bsp" --seed 5 --megabytes 24 --blocks 400
printf 'glTF\2\0\0\0' > "$work/broken.glb"

failures=0
check() { node "$validator/check_events.mjs" "$schema" "$bspconvert" "$work" "$@" || failures=$((failures + 1)); }
check 1 --json --no-wait maps
check 0 --json good --threads 2
check 1 --json good/sample.bsp missing.bsp maps/cut.bsp
CHECK_LIVE=1 check 0 --json large/large.bsp
check 1 --json --gltf maps
check 0 --json --gltf good/realistic.bsp -o realistic.glb
check 0 --json --import-gltf realistic.glb good/realistic.bsp -o imported_pc.bsp
check 1 --json --import-gltf broken.glb good/realistic.bsp -o broken_pc.bsp
check 0 --json
check 1 --json ""  # an empty argument, as a script with an unset variable gives

# A .glb that cannot be read: the failed event names it as the report on standard error does, and
# the world as its input.
failed=$("$bspconvert" --json --import-gltf "$work/broken.glb" "$work/good/realistic.bsp" -o "$work/broken_pc.bsp" |
  node -e 'let t="";process.stdin.on("data",d=>t+=d).on("end",()=>{const f=t.trim().split("\n").map(JSON.parse).find(e=>e.event==="failed");console.log(f.input+" "+f.file+" "+f.kind)})' || true)
if [ "$failed" = "$work/good/realistic.bsp $work/broken.glb invalid glTF file" ]; then
  echo "ok - --import-gltf: the failed event names the broken .glb"
else
  echo "FAIL - --import-gltf: the failed event of a broken .glb: $failed"
  failures=$((failures + 1))
fi

# The replaced blocks of an unchanged export put back: every block of the .glb, each once.
blocks=$("$bspconvert" --json --import-gltf "$work/realistic.glb" "$work/good/realistic.bsp" -o "$work/again_pc.bsp" |
  node -e 'let t="";process.stdin.on("data",d=>t+=d).on("end",()=>{const s=t.trim().split("\n").map(JSON.parse).find(e=>e.event==="saved");console.log(s.replacedBlocks.length+" "+new Set(s.replacedBlocks.map(b=>b.slot)).size)})')
nodes=$(grep -ao 'block 0x[0-9A-F]* slot [0-9]*' "$work/realistic.glb" | sort -u | wc -l)
if [ "$blocks" = "$nodes $nodes" ] && [ "$nodes" -gt 0 ]; then
  echo "ok - --import-gltf: the $nodes blocks of the .glb replaced, each once"
else
  echo "FAIL - --import-gltf: replacedBlocks (count, distinct slots) $blocks for $nodes nodes"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then echo "FAIL: $failures runs broke the events' contract"; exit 1; fi
echo "every run kept the events' contract"
