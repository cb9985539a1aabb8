#!/usr/bin/env bash
# A folder of 100 worlds of 1 MB each, converted by the program of a build: one file after another
# (--threads 1) beside several at once (the default, one thread per core), best of three, run in
# turn; and whether the console text of both is the same.
# Usage: bench/folder_bench.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
program="$build/src/app/bspconvert"
folder="$build/bench-worlds/folder_100x1mb"
if [ ! -f "$folder/w100.bsp" ]; then
  mkdir -p "$folder"
  for i in $(seq 1 100); do
    "$build/tools/generate_world" "$folder/w$i.bsp" --seed "$i" --megabytes 1 --blocks 16 > /dev/null
  done
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The seconds of one run of the folder with the options given; its console text in $out/<label>.txt.
run_seconds() {  # label option...
  local label=$1 start end
  shift
  rm -f "$out"/*.bsp
  start=$(date +%s%N)
  if ! "$program" --no-wait "$@" --output "$out" "$folder" > "$out/$label.txt" 2> "$out/$label.err"; then
    echo "bench: the folder's conversion ($label) failed: $(head -3 "$out/$label.err")" >&2
    return 1
  fi
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}
one_runs="" all_runs=""
for _ in 1 2 3; do
  one_runs+="$(run_seconds one --threads 1)"$'\n'
  all_runs+="$(run_seconds all)"$'\n'
done
best() { sort -g | head -1; }
one=$(printf "%s" "$one_runs" | best)
all=$(printf "%s" "$all_runs" | best)
same=different
if cmp -s "$out/one.txt" "$out/all.txt" && cmp -s "$out/one.err" "$out/all.err"; then same=same; fi
echo "a folder of 100 worlds of 1 MB (whole run, s; best of three, run in turn; load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v o="$one" -v a="$all" -v n="$(nproc)" -v s="$same" 'BEGIN {
  printf "  one after another (--threads 1) %.2f   at once (%d threads) %.2f   at once / one after another %.2f (<= 0.65)   console text: %s\n",
         o, n, a, a / o, s }'
