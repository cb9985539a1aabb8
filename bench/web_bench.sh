#!/usr/bin/env bash
# The JavaScript package in Node.js beside the Linux build with --threads 1 (the WebAssembly build
# compresses on one thread), on the 64 MB worlds of 4096 blocks: whole runs, five of each in turn
# and the best of each: the Linux program; a Node.js script that reads the world, converts it with
# the package and writes the container (bench/package_convert.mjs); and the package's bin, the
# program itself built for Node.js. Target: the package at most 2 times the Linux build's time.
# Usage: bench/web_bench.sh <build dir> <web build dir>   (the worlds are run_bench.sh's)
set -euo pipefail
build=$(cd "$1" && pwd)
web=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
worlds="$build/bench-worlds"

run_seconds() {  # world command...
  local world=$1 line
  shift
  if ! line=$(cd "$worlds" && "$build/bench/bench_convert" --run "$world.bsp" "$@"); then
    echo "bench: $* $world.bsp failed: $line" >&2
    return 1
  fi
  sed 's/.*seconds=\([0-9.]*\).*/\1/' <<< "$line"
}
best() { sort -g | head -1; }

echo "JavaScript package in Node.js $(node --version) against the Linux build with --threads 1 (whole run, s; best of five, in turn)"
for world in w64_b4096 w64_b4096_container; do
  linux_runs="" package_runs="" bin_runs="" inside_runs=""
  for _ in 1 2 3 4 5; do
    linux_runs+="$(run_seconds $world "$build/src/app/bspconvert" --threads 1)"$'\n'
    package_runs+="$(run_seconds $world node "$here/package_convert.mjs" "$web/package")"$'\n'
    bin_runs+="$(run_seconds $world node "$web/package/bin/bspconvert.cjs")"$'\n'
    inside_runs+="$(cd "$worlds" && node "$here/package_convert.mjs" "$web/package" "$world.bsp")"$'\n'
  done
  linux=$(printf "%s" "$linux_runs" | best)
  package=$(printf "%s" "$package_runs" | best)
  bin=$(printf "%s" "$bin_runs" | best)
  inside=$(printf "%s" "$inside_runs" | best)
  awk -v w="$world" -v l="$linux" -v p="$package" -v b="$bin" -v i="$inside" 'BEGIN {
    printf "  %-22s Linux %.2f   package %.2f (%.2f x, <= 2; convert() alone %.2f)   bin %.2f (%.2f x)\n", w, l, p, p / l, i, b, b / l }'
done
