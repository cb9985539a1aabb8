#!/usr/bin/env bash
# Generates the benchmark worlds and measures their conversion with the release build.
# Usage: bench/run_bench.sh <build dir>
set -euo pipefail
build=$1
worlds="$build/bench-worlds"
mkdir -p "$worlds"

generate() {  # name megabytes blocks [--container]
  local file="$worlds/$1.bsp"
  [ -f "$file" ] || "$build/tools/generate_world" "$file" --seed 2024 --megabytes "$2" --blocks "$3" ${4:-}
}
generate w64_b4096 64 4096
generate w64_b1024 64 1024
generate w16_b1024 16 1024
generate w64_b4096_container 64 4096 --container
generate w64_b1024_container 64 1024 --container
generate w16_b1024_container 16 1024 --container

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)"
results=$(mktemp)
for world in w64_b4096 w64_b1024 w16_b1024 w64_b4096_container w64_b1024_container w16_b1024_container; do
  "$build/bench/bench_convert" "$build/src/app/bspconvert" "$worlds/$world.bsp" | tee -a "$results" | grep -v '^RESULT'
done

seconds_of() { grep "RESULT .*/$1.bsp " "$results" | sed 's/.*seconds=\([0-9.]*\).*/\1/'; }
echo
echo "summary"
awk -v a="$(seconds_of w64_b4096)" -v b="$(seconds_of w64_b1024)" \
  'BEGIN { printf "  64 MB: 4096 blocks / 1024 blocks: %.2f (target at most 1.15)\n", a / b }'
awk -v a="$(seconds_of w64_b4096_container)" -v b="$(seconds_of w64_b1024_container)" \
  'BEGIN { printf "  64 MB container: 4096 blocks / 1024 blocks: %.2f (target at most 1.15)\n", a / b }'
grep '^RESULT' "$results" | awk '{
  split($0, f, " "); name = f[2]; sub(".*/", "", name)
  for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "  %-22s run / zlib-6 %.2f (<= 0.70)   peak %.0f MB, limit %.0f MB\n", name, v["seconds"] / v["zlib"], v["peak_mb"], 2 * v["converted_mb"] + 32
}'
rm -f "$results"

if [ -x "$build/bench/bench_codec" ]; then
  echo
  echo "block codecs"
  "$build/bench/bench_codec" --benchmark_min_time=0.5 2>&1 | grep -E '^(decode|encode)'
fi
