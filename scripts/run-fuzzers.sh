#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds from the seed corpora and what earlier
# runs kept, up to JOBS targets at once (default 1: one after the other), each on its own
# single-threaded libFuzzer process. Prints each target's executions; fails if a target finds a
# crash (the input is then in the target's artifact folder).
# Usage: [JOBS=n] scripts/run-fuzzers.sh <build dir> <seconds per target> [targets...]
set -euo pipefail
build=$1
seconds=$2
shift 2
targets=("$@")
# By default every fuzz target that the build made (fuzz/fuzz_<name>).
if [ ${#targets[@]} -eq 0 ]; then
  for executable in "$build"/fuzz/fuzz_*; do
    if [ -x "$executable" ]; then targets+=("${executable##*/fuzz_}"); fi
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "run-fuzzers: no fuzz target in $build/fuzz" >&2; exit 1; }
jobs=${JOBS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

"$build/fuzz/make_fuzz_seeds" "$build/fuzz-corpus/seeds"

# fuzz <target>: one target's run; its output in its log, its status that of libFuzzer.
fuzz() {
  local target=$1 max_len=65536 dict=$root/fuzz/magics.dict
  local work="$build/fuzz-corpus/work/$target" artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$work" "$artifacts"
  case $target in
    ps2_block) max_len=16384 ;;
    gltf) dict=$root/fuzz/gltf.dict ;;
  esac
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=4096 -dict="$dict" -artifact_prefix="$artifacts/" \
    -print_final_stats=1 "$work" "$build/fuzz-corpus/seeds/$target" >"$build/fuzz-$target.log" 2>&1
}

# report <target> <status>: what the run found and did.
report() {
  local target=$1 log="$build/fuzz-$1.log"
  echo "fuzz_$target: ${seconds}s"
  if [ "$2" -ne 0 ]; then
    echo "fuzz_$target FOUND A FAILURE; see $log and $build/fuzz-artifacts/$target"
    tail -n 40 "$log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/  /" || true
}

status=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    fuzz "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    result=0
    wait "${pids[$i]}" || result=$?
    report "${batch[$i]}" "$result"
    [ "$result" -eq 0 ] || status=1
  done
done
exit $status
