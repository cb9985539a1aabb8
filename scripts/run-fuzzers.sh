#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds, one after the other, from the seed
# corpora and what earlier runs kept. Prints each target's executions; fails if a target finds
# a crash (the input is then in the target's artifact folder).
# Usage: scripts/run-fuzzers.sh <build dir> <seconds per target> [targets...]  (default: all)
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
root=$(cd "$(dirname "$0")/.." && pwd)

"$build/fuzz/make_fuzz_seeds" "$build/fuzz-corpus/seeds"
status=0
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/work/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$work" "$artifacts"
  case $target in
    ps2_block) max_len=16384 ;;
    *) max_len=65536 ;;
  esac
  log="$build/fuzz-$target.log"
  echo "fuzz_$target: ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
      -rss_limit_mb=4096 -dict="$root/fuzz/magics.dict" -artifact_prefix="$artifacts/" \
      -print_final_stats=1 "$work" "$build/fuzz-corpus/seeds/$target" >"$log" 2>&1; then
    echo "fuzz_$target FOUND A FAILURE; see $log and $artifacts"
    tail -n 40 "$log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/  /" || true
done
exit $status
