#!/usr/bin/env bash
# The JavaScript package in Node.js beside the Linux build with --threads 1, on the 64 MB worlds of
# 4096 blocks: whole runs, five of each in turn, the best of each, in wall time and in CPU time
# (user + system, which the machine's other load disturbs less): the Linux program; a Node.js
# script that reads the world, converts it with the package and writes the container
# (bench/package_convert.mjs, which also reports convert() alone), with one compression worker and
# with the package's default (one per core); and the package's bin, the program itself built for
# Node.js (which compresses on one thread). Targets: the package with one worker at most 1.5 times
# the Linux build's --threads 1, with its default workers at most 0.65 times its one-worker time.
# Usage: bench/web_bench.sh <build dir> <web build dir>   (the worlds are run_bench.sh's)
set -euo pipefail
build=$(cd "$1" && pwd)
web=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
worlds="$build/bench-worlds"
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# "wall cpu" of one run of the command with the world last; a run that fails stops the benchmark.
run_times() {  # world command...
  local world=$1
  shift
  if ! (cd "$worlds" && /usr/bin/time -f "%e %U %S" -o "$timing" "$@" "$world.bsp" < /dev/null > /dev/null); then
    echo "bench: $* $world.bsp failed" >&2
    return 1
  fi
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$timing"
}
best() { sort -g | head -1; }

cores=$(node -p "require('node:os').availableParallelism?.() ?? require('node:os').cpus().length")
echo "JavaScript package in Node.js $(node --version) against the Linux build with --threads 1"
echo "(whole runs, s, wall / CPU; best of five, run in turn; $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg))"
for world in w64_b4096 w64_b4096_container; do
  declare -A wall=() cpu=()
  inside1=""
  inside=""
  for _ in 1 2 3 4 5; do
    for kind in linux package1 package bin; do
      case $kind in
        linux) times=$(run_times $world "$build/src/app/bspconvert" --threads 1) ;;
        package1) times=$(run_times $world node "$here/package_convert.mjs" "$web/package" 1) ;;
        package) times=$(run_times $world node "$here/package_convert.mjs" "$web/package" 0) ;;
        bin) times=$(run_times $world node "$web/package/bin/bspconvert.cjs") ;;
      esac
      wall[$kind]+="${times% *}"$'\n'
      cpu[$kind]+="${times#* }"$'\n'
    done
    inside1+="$(cd "$worlds" && node "$here/package_convert.mjs" "$web/package" 1 "$world.bsp")"$'\n'
    inside+="$(cd "$worlds" && node "$here/package_convert.mjs" "$web/package" 0 "$world.bsp")"$'\n'
  done
  for kind in linux package1 package bin; do
    wall[$kind]=$(printf "%s" "${wall[$kind]}" | best)
    cpu[$kind]=$(printf "%s" "${cpu[$kind]}" | best)
  done
  awk -v w="$world" -v lw="${wall[linux]}" -v lc="${cpu[linux]}" -v ow="${wall[package1]}" -v oc="${cpu[package1]}" \
      -v pw="${wall[package]}" -v pc="${cpu[package]}" -v bw="${wall[bin]}" -v bc="${cpu[bin]}" \
      -v i1="$(printf "%s" "$inside1" | best)" -v i="$(printf "%s" "$inside" | best)" -v n="$cores" 'BEGIN {
    printf "  %-20s Linux --threads 1 %.2f / %.2f\n", w, lw, lc
    printf "  %-20s package, 1 worker %.2f / %.2f (%.2f x Linux, <= 1.5; convert() alone %.2f)\n", "", ow, oc, ow / lw, i1
    printf "  %-20s package, %d workers %.2f / %.2f (%.2f x its 1 worker, <= 0.65; convert() alone %.2f)\n", "", n, pw, pc, pw / ow, i
    printf "  %-20s bin %.2f / %.2f (%.2f / %.2f x Linux)\n", "", bw, bc, bw / lw, bc / lc }'
  unset wall cpu
done

# The page in headless Chromium with the 64 MB world dropped on it (bench/page_bench.mjs), beside
# the package's convert() alone in Node.js in the same run. Target: the save link at most 1.25 times
# that, and no task of the page's main thread over 250 ms until the 3D view has drawn.
modules="$web/web-tests/node_modules"
if command -v chromium > /dev/null && [ -d "$modules/puppeteer-core" ]; then
  inside=""
  for _ in 1 2 3; do
    inside+="$(cd "$worlds" && node "$here/package_convert.mjs" "$web/package" 0 w64_b4096.bsp)"$'\n'
  done
  echo "The page in headless Chromium (software WebGL), w64_b4096.bsp dropped on it (best of three; package convert(), default workers, $(printf "%s" "$inside" | best) s):"
  echo "  $(node "$here/page_bench.mjs" "$web/site" "$modules" "$worlds/w64_b4096.bsp" 3)"
else
  echo "(the page's benchmark needs chromium and the web tests' modules: make test-web installs them)"
fi
