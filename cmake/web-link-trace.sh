#!/bin/sh
# Runs a WebAssembly link (emcc with -Wl,--trace) and keeps wasm-ld's trace, every object and
# archive member it linked in, in the file given first (<target>.map), for the release's check of
# THIRD-PARTY-NOTICES (tests/dist/check_notices.py). emcc 3.1.6 drops wasm-ld's --Map.
# Usage: web-link-trace.sh <trace file> <link command...>
trace=$1
shift
"$@" > "$trace.out" || { status=$?; cat "$trace.out"; exit $status; }
grep -E '\.(o|a\([^)]*\))$' "$trace.out" > "$trace"
grep -v -E '\.(o|a\([^)]*\))$' "$trace.out"
rm -f "$trace.out"
