# The WebAssembly build (emscripten's toolchain: emcmake cmake ...), for the JavaScript package and
# the page (web/binding/). What differs from the other builds:
# - zlib is compiled here from Debian's source package (scripts/fetch-zlib-source.sh), the zlib of
#   the Linux build, so that a damaged container gives the same messages: only its inflate is
#   needed;
# - C++ exceptions are WebAssembly's own (-fwasm-exceptions), whose system libraries emscripten
#   3.1.6 ships prebuilt (its "-except" libraries); its JavaScript-based exceptions cost a call out
#   to JavaScript and back for every call that may throw inside a try block or past a destructor,
#   which made the conversion half as fast again;
# - no threads: std::thread cannot start without -pthread, and a page opened from a file cannot
#   have shared memory, so every world is compressed on the calling thread (workerCountFor), to the
#   same bytes.
# Like libdeflate's, zlib's pinned source is fetched into build-deps/ when it is missing there
# (cmake/fetch-sources.cmake), unless another folder holding it is given.
set(BSP_DEFAULT_ZLIB_SOURCE ${BSP_DEPS_DIR}/zlib/zlib-1.2.13)
set(BSPCONVERT_ZLIB_SOURCE "${BSP_DEFAULT_ZLIB_SOURCE}" CACHE PATH
    "zlib 1.2.13's source, as scripts/fetch-zlib-source.sh unpacks it (WebAssembly build only; fetched when missing from build-deps/)")
if(NOT BSPCONVERT_ZLIB_SOURCE)
  set_property(CACHE BSPCONVERT_ZLIB_SOURCE PROPERTY VALUE ${BSP_DEFAULT_ZLIB_SOURCE})
endif()
if(BSPCONVERT_ZLIB_SOURCE STREQUAL BSP_DEFAULT_ZLIB_SOURCE)
  # The stamp holds the tarball's pinned SHA-256, which the script writes once it has unpacked it.
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/fetch-zlib-source.sh zlib_pin REGEX "^sha256=[0-9a-f]+$")
  string(REPLACE "sha256=" "" zlib_pin "${zlib_pin}")
  bsp_fetch_pinned_source(zlib ${PROJECT_SOURCE_DIR}/scripts/fetch-zlib-source.sh ${BSP_DEPS_DIR}/zlib
                          ${BSP_DEFAULT_ZLIB_SOURCE}/.bspconvert-sha256 "${zlib_pin}"
                          TARBALL zlib_1.2.13.dfsg.orig.tar.bz2 VARIABLE BSPCONVERT_ZLIB_SOURCE PROGRAMS bzip2)
endif()
if(NOT EXISTS "${BSPCONVERT_ZLIB_SOURCE}/zlib.h")
  message(FATAL_ERROR "BSPCONVERT_ZLIB_SOURCE=${BSPCONVERT_ZLIB_SOURCE} holds no zlib.h: give the folder that "
                      "scripts/fetch-zlib-source.sh <folder> prints, or leave the variable at its default "
                      "(build-deps/zlib/zlib-1.2.13), where the configure step fetches it")
endif()
file(STRINGS ${BSPCONVERT_ZLIB_SOURCE}/zlib.h zlib_version REGEX "define ZLIB_VERSION ")
if(NOT zlib_version MATCHES "\"1\\.2\\.13\"")
  message(FATAL_ERROR "${BSPCONVERT_ZLIB_SOURCE} is not zlib 1.2.13")
endif()

enable_language(C)
add_library(bsp_zlib STATIC
  ${BSPCONVERT_ZLIB_SOURCE}/adler32.c
  ${BSPCONVERT_ZLIB_SOURCE}/crc32.c
  ${BSPCONVERT_ZLIB_SOURCE}/inffast.c
  ${BSPCONVERT_ZLIB_SOURCE}/inflate.c
  ${BSPCONVERT_ZLIB_SOURCE}/inftrees.c
  ${BSPCONVERT_ZLIB_SOURCE}/zutil.c
)
target_include_directories(bsp_zlib SYSTEM PUBLIC ${BSPCONVERT_ZLIB_SOURCE})
add_library(ZLIB::ZLIB ALIAS bsp_zlib)

# Every object: WebAssembly's exceptions; its 128-bit SIMD for the compiler's loops; and its bulk
# memory instructions, so that memcpy and memset of large buffers stay in WebAssembly (without them
# emscripten's memcpy hands every copy of 512 bytes or more to JavaScript). All three are in
# Node.js 17 and later and in every current browser (Chrome and Edge 95, Firefox 100, Safari 15.2).
add_compile_options(-fwasm-exceptions -msimd128 -mbulk-memory)
add_link_options(-fwasm-exceptions -mbulk-memory)

# C++20 library functions that emscripten 3.1.6's libc++ lacks, declared in front of every C++ file.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/web/binding/cxx20_library_gaps.h>")

# Links the WebAssembly program `target` (the bindings' module, web/binding/, and the console
# program for Node.js, src/app/): memory that grows up to 4 GB, and wasm-ld's trace beside it
# (<target>.map, by cmake/web-link-trace.sh): every object and archive member linked in, from which
# the release's check of THIRD-PARTY-NOTICES reads emscripten's libraries
# (tests/dist/check_notices.py). The options after the target are the program's own.
function(bsp_web_program target)
  target_link_options(${target} PRIVATE -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -Wl,--trace ${ARGN})
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${PROJECT_SOURCE_DIR}/cmake/web-link-trace.sh ${target}.map")
endfunction()
