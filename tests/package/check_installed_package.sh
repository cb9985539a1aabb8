#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds another project against it with
# find_package(bspconvert 2 CONFIG) (static library, or shared with "shared" as third argument),
# and checks that it converts (whole and into a sink), exports and inspects as the program does,
# that a damaged file reaches it as bspconvert::Error with its kind, that the installed library
# neither prints nor opens files, and that a shared library is version 2 and exports its API alone.
# The build folder gives the world generator; with "shared" the library and the program are built
# afresh, as a shared library, from this source tree and the build's libdeflate source.
# Usage: check_installed_package.sh <build folder> <scratch folder> [shared]
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
prefix=$scratch/prefix

installed=$build
if [ "${3:-}" = shared ]; then
  installed=$scratch/build-shared
  libdeflate_source=$(sed -n 's/^BSPCONVERT_LIBDEFLATE_SOURCE:PATH=//p' "$build/CMakeCache.txt")
  cmake -S "$here/../.." -B "$installed" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DBSPCONVERT_LIBDEFLATE_SOURCE="$libdeflate_source" \
    -DBSPCONVERT_BUILD_TESTS=OFF -DBSPCONVERT_BUILD_TOOLS=OFF -DBSPCONVERT_BUILD_BENCH=OFF > /dev/null
  cmake --build "$installed" -j "$(nproc)" --target bspconvert bspconvert_cli > /dev/null
fi
cmake --install "$installed" --prefix "$prefix" > /dev/null
cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$scratch/consumer" > /dev/null
consumer=$scratch/consumer/consumer
program=$prefix/bin/bspconvert

fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed library: its header and package, and nothing that prints or opens files.
for header in bspconvert.h file_names.h chunk_compression.h export.h; do
  [ -f "$prefix/include/bspconvert/$header" ] || fail "the header $header is not installed"
done
library=$(find "$prefix" -name 'libbspconvert.a' -o -name 'libbspconvert.so.*.*.*' | head -n 1)
[ -n "$library" ] || fail "the library is not installed"
forbidden=$(nm -u -C "$library" | awk '{ $1 = ""; print substr($0, 2) }' | sort -u |
  grep -E '^(stdout|stderr|stdin|printf|fprintf|vfprintf|puts|fputs|putchar|fputc|fwrite|fopen|fopen64|freopen|open|open64|openat|creat|perror)$|std::cout|std::cerr|std::clog|basic_ofstream|basic_ifstream|basic_filebuf' || true)
[ -z "$forbidden" ] || fail "the installed library refers to: $forbidden"
if grep -rq -- "$installed" "$prefix"/lib*/cmake/bspconvert/ || grep -rq -- "$here/../.." "$prefix"/lib*/cmake/bspconvert/; then
  fail "the package refers to the build or source tree"
fi
# libdeflate is inside the library: the package asks for no libdeflate of the system, and a
# shared library exports none of its functions (a program may load another libdeflate beside it).
! grep -rqi -- 'libdeflate\|pkgconfig\|pkg_check' "$prefix"/lib*/cmake/bspconvert/ ||
  fail "the package's config looks for libdeflate"
# nlohmann-json is compiled into the library (the .glb reader): neither the package nor the
# header asks another project for it.
! grep -rqi -- 'nlohmann' "$prefix"/lib*/cmake/bspconvert/ "$prefix/include/bspconvert/" ||
  fail "the package or its header refers to nlohmann-json, which only the library's insides use"
case $library in
  *.so.*) exported=$(nm -D --defined-only "$library" | grep -c ' libdeflate_' || true)
          [ "$exported" -eq 0 ] || fail "the shared library exports $exported libdeflate functions"
          # Version 2, and nothing exported but the bspconvert namespace and its classes' typeinfo
          # and virtual tables.
          soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
          [ "$soname" = libbspconvert.so.2 ] || fail "the shared library's SONAME is \"$soname\", not libbspconvert.so.2"
          foreign=$(nm -D --defined-only -C "$library" | awk '{ $1 = ""; $2 = ""; print substr($0, 3) }' |
            grep -Ev '^(bspconvert::|(typeinfo|typeinfo name|vtable) for bspconvert::)' || true)
          [ -z "$foreign" ] || fail "the shared library exports more than its API: $(echo "$foreign" | head -n 5)"
          # The span, the ByteBuffer, and the ByteBuffer with a ChunkOffer (chunk_compression.h).
          [ "$(nm -D --defined-only -C "$library" | grep -c ' bspconvert::convert(')" -eq 3 ] ||
            fail "the shared library does not export the three forms of bspconvert::convert"
          [ "$(nm -D --defined-only -C "$library" | grep -c ' bspconvert::importGltf(')" -eq 3 ] ||
            fail "the shared library does not export the three forms of bspconvert::importGltf"
          for member in 'ChunkCompressor::ChunkCompressor()' 'ChunkCompressor::~ChunkCompressor()' \
                        'ChunkCompressor::deflate('; do
            nm -D --defined-only -C "$library" | grep -qF " bspconvert::$member" ||
              fail "the shared library does not export bspconvert::$member"
          done ;;
esac

# A plain world and its container, converted by both.
"$build/tools/make_sample_world" "$scratch/sample.bsp" > /dev/null
"$build/tools/make_sample_world" --container "$scratch/packed.bsp" > /dev/null
for name in sample packed; do
  "$program" --no-wait "$scratch/$name.bsp" > /dev/null
  "$consumer" convert "$scratch/$name.bsp" "$scratch/$name.library" > /dev/null
  cmp "$scratch/${name}_pc.bsp" "$scratch/$name.library" || fail "$name: the library's container differs from the program's"
  "$consumer" sink "$scratch/$name.bsp" "$scratch/$name.sunk" > /dev/null
  cmp "$scratch/${name}_pc.bsp" "$scratch/$name.sunk" || fail "$name: the container handed to a sink differs from the program's"
  "$program" --gltf "$scratch/$name.bsp" > /dev/null
  "$consumer" glb "$scratch/$name.bsp" "$scratch/$name.library.glb" > /dev/null
  cmp "$scratch/$name.glb" "$scratch/$name.library.glb" || fail "$name: the library's .glb differs from the program's"
  # The counts of the inspection, as --info --json prints them.
  "$consumer" info "$scratch/$name.bsp" > "$scratch/$name.library.info"
  "$program" --info --json "$scratch/$name.bsp" |
    python3 -c 'import json, sys
info = json.load(sys.stdin)[0]
for key in ("worldBytes", "entryCount", "ps2Blocks", "pcBlocks", "vertices", "triangles"):
    print(key, info[key])
for block in info["blocks"]:
    print("block", block["offset"], block.get("vertices", 0), block.get("triangles", 0))' > "$scratch/$name.program.info"
  grep -q '^block ' "$scratch/$name.program.info" || fail "$name: the program lists no block"
  diff <(grep -v '^bspconvert ' "$scratch/$name.library.info") "$scratch/$name.program.info" ||
    fail "$name: the library's inspection differs from the program's --info --json"
done

# A damaged file: the same kind and message as the program reports.
head -c 200 "$scratch/packed.bsp" > "$scratch/damaged.bsp"
status=0
"$consumer" convert "$scratch/damaged.bsp" "$scratch/damaged.out" 2> "$scratch/library.err" || status=$?
[ "$status" -eq 3 ] || fail "a damaged file ended with status $status, not 3"
[ ! -e "$scratch/damaged.out" ] || fail "a damaged file was written"
"$program" --no-wait "$scratch/damaged.bsp" > /dev/null 2> "$scratch/program.err" || true
expected=$(sed -e 's/\r$//' -e "s|^bspconvert: \([^:]*\): $scratch/damaged.bsp: |\1: |" "$scratch/program.err")
[ "$(cat "$scratch/library.err")" = "$expected" ] ||
  fail "the library reported \"$(cat "$scratch/library.err")\", the program \"$expected\""
echo "installed package: converted, exported and refused as the program does ($(basename "$library"))"
