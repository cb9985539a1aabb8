#!/usr/bin/env bash
# Generates the benchmark worlds and measures their conversion with the release build (the program
# and the library's interface by bench_convert, the stages inside the engine by bench_stages); with a
# Windows build, also its .exe under Wine beside the Linux build; with a web build, also the
# JavaScript package in Node.js beside the Linux build (bench/web_bench.sh); a folder of 100 small
# worlds one after another and at once (bench/folder_bench.sh).
# Usage: bench/run_bench.sh <build dir> [bspconvert.exe] [web build dir]
set -euo pipefail
build=$(cd "$1" && pwd)
exe=${2:-}
web=${3:-}
[ -z "$exe" ] || exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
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

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load average $(cut -d' ' -f1-3 /proc/loadavg)"
results=$(mktemp)
for world in w64_b4096 w64_b1024 w16_b1024 w64_b4096_container w64_b1024_container w16_b1024_container; do
  "$build/bench/bench_convert" "$build/src/app/bspconvert" "$worlds/$world.bsp" | tee -a "$results" | grep -v '^RESULT'
  "$build/bench/bench_stages" "$worlds/$world.bsp"
done

seconds_of() { grep "RESULT .*/$1.bsp " "$results" | sed 's/.*seconds=\([0-9.]*\).*/\1/'; }
echo
echo "summary"
awk -v a="$(seconds_of w64_b4096)" -v b="$(seconds_of w64_b1024)" \
  'BEGIN { printf "  64 MB: 4096 blocks / 1024 blocks: %.2f (target at most 1.15)\n", a / b }'
awk -v a="$(seconds_of w64_b4096_container)" -v b="$(seconds_of w64_b1024_container)" \
  'BEGIN { printf "  64 MB container: 4096 blocks / 1024 blocks: %.2f (target at most 1.15)\n", a / b }'
# Targets: the whole run within 0.35 x (plain) or 0.40 x (container) the time zlib level 6 alone
# takes on the converted world; the peak memory within 0.75 x (plain) or 0.9 x (container) the
# converted world.
grep '^RESULT' "$results" | awk '{
  split($0, f, " "); name = f[2]; sub(".*/", "", name)
  for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  container = name ~ /_container/
  printf "  %-22s run / zlib-6 %.2f (<= %.2f)   peak %.0f MB = %.2f x the converted world (<= %.2f)\n", name,
         v["seconds"] / v["zlib"], container ? 0.40 : 0.35, v["peak_mb"], v["peak_mb"] / v["converted_mb"], container ? 0.9 : 0.75
}'
zlib_of() { grep "RESULT .*/$1.bsp " "$results" | sed 's/.*zlib=\([0-9.]*\).*/\1/'; }

# --info and --gltf against the whole conversion of the same world: wall time and peak memory of
# the real program (GNU time), the limit being the world + the .glb + 32 MB.
echo
echo "looking inside"
timing=$(mktemp)
for world in w64_b4096 w64_b4096_container; do
  file="$worlds/$world.bsp"
  conversion=$(seconds_of "$world")
  world_bytes=$("$build/src/app/bspconvert" --info "$file" | sed -n 's/^  world: \([0-9]*\) bytes.*/\1/p')
  for command in --info --gltf; do
    /usr/bin/time -f "%e %M" -o "$timing" "$build/src/app/bspconvert" "$command" "$file" > /dev/null
    read -r seconds peak_kb < "$timing"
    glb_bytes=0
    target=0.15
    if [ "$command" = --gltf ]; then
      glb_bytes=$(stat -c %s "$worlds/$world.glb")
      target=0.50
    fi
    awk -v name="$world" -v c="$command" -v s="$seconds" -v conv="$conversion" -v t="$target" -v peak="$peak_kb" \
        -v w="$world_bytes" -v g="$glb_bytes" 'BEGIN {
      printf "  %-22s %-7s %.2f s, %.2f x the conversion (<= %.2f)   peak %.0f MB, limit %.0f MB (world %.0f MB + glb %.0f MB + 32)\n",
             name, c, s, s / conv, t, peak / 1024, (w + g) / 1048576 + 32, w / 1048576, g / 1048576 }'
  done
done

# --import-gltf of the world's own export (every exportable block replaced) against the whole
# conversion of the same world: the whole run of the real program, the .glb read included; the
# peak memory's limit is the world + the .glb + 96 MB.
echo
echo "putting an edited glTF back"
imported=$(mktemp -d)
for world in w64_b4096 w64_b4096_container; do
  file="$worlds/$world.bsp"
  conversion=$(seconds_of "$world")
  world_bytes=$("$build/src/app/bspconvert" --info "$file" | sed -n 's/^  world: \([0-9]*\) bytes.*/\1/p')
  glb_bytes=$(stat -c %s "$worlds/$world.glb")
  /usr/bin/time -f "%e %M" -o "$timing" "$build/src/app/bspconvert" --no-wait --import-gltf "$worlds/$world.glb" \
    "$file" -o "$imported/$world.bsp" > /dev/null
  read -r seconds peak_kb < "$timing"
  awk -v name="$world" -v s="$seconds" -v conv="$conversion" -v peak="$peak_kb" -v w="$world_bytes" -v g="$glb_bytes" 'BEGIN {
    printf "  %-22s --import-gltf %.2f s, %.2f x the conversion (<= 1.50)   peak %.0f MB, limit %.0f MB (world %.0f MB + glb %.0f MB + 96)\n",
           name, s, s / conv, peak / 1024, (w + g) / 1048576 + 96, w / 1048576, g / 1048576 }'
done
rm -rf "$imported"
rm -f "$timing"

# The whole run with 1, 2 and one thread per core, on the 64 MB worlds with 4096 blocks.
# The seconds of one run; a run that fails stops the benchmark (its figures would mean nothing).
run_seconds() {  # world command...
  local world=$1 line
  shift
  if ! line=$(cd "$worlds" && "$build/bench/bench_convert" --run "$world.bsp" "$@"); then
    echo "bench: $* $world.bsp failed: $line" >&2
    return 1
  fi
  sed 's/.*seconds=\([0-9.]*\).*/\1/' <<< "$line"
}
echo
echo "threads (whole run, s)"
for world in w64_b4096 w64_b4096_container; do
  one=$(run_seconds $world "$build/src/app/bspconvert" --threads 1)
  two=$(run_seconds $world "$build/src/app/bspconvert" --threads 2)
  all=$(run_seconds $world "$build/src/app/bspconvert")
  printf "  %-22s 1: %s   2: %s   all (%s): %s   1 / zlib-6: %s (<= 0.60)\n" "$world" "$one" "$two" "$(nproc)" "$all" \
    "$(awk -v a="$one" -v z="$(zlib_of $world)" 'BEGIN { printf "%.2f", a / z }')"
done

# A folder of small worlds, one after another and several at once.
echo
"$(dirname "$0")/folder_bench.sh" "$build"

# The Windows build under Wine against the Linux build, on the same worlds: five runs of each, in
# turn, and the best of each (the machine's other load varies by tens of percent from one run to
# the next). The Wine server is started once and kept running, as Windows' own services are.
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
if [ -n "$exe" ] && [ -f "$exe" ] && [ -n "$wine" ]; then
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  WINEPREFIX=$(mktemp -d)
  wineserver="$(dirname "$wine")/wineserver"
  trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  "$wineserver" -p >/dev/null 2>&1
  "$wine" wineboot --init >/dev/null 2>&1
  echo
  echo "Windows build under Wine (whole run, s; best of five, run in turn with the Linux build's)"
  best() { sort -g | head -1; }
  for world in w64_b4096 w64_b4096_container w16_b1024; do
    linux_runs="" windows_runs=""
    for _ in 1 2 3 4 5; do
      linux_runs+="$(run_seconds $world "$build/src/app/bspconvert")"$'\n'
      windows_runs+="$(run_seconds $world "$wine" "$exe")"$'\n'
    done
    linux=$(printf "%s" "$linux_runs" | best)
    windows=$(printf "%s" "$windows_runs" | best)
    awk -v w="$world" -v l="$linux" -v x="$windows" \
      'BEGIN { printf "  %-22s Linux %.2f   Wine %.2f   Wine / Linux %.2f (<= 1.3)\n", w, l, x, x / l }'
  done
  start=$(run_seconds w16_b1024 "$wine" "$exe" --version)
  echo "  starting the .exe under Wine (--version): $start s"
fi
rm -f "$results"

if [ -n "$web" ] && [ -f "$web/package/bspconvert.mjs" ]; then
  echo
  "$(dirname "$0")/web_bench.sh" "$build" "$web"
fi

if [ -x "$build/bench/bench_codec" ]; then
  echo
  echo "block codecs"
  "$build/bench/bench_codec" --benchmark_min_time=0.5 2>&1 | grep -E '^(decode|encode)'
fi
