# The builds of the published release files (make dist, scripts/make-dist.sh). Both options are
# off in every other build, which stays as it is.
#
# BSPCONVERT_RELEASE: the same bytes from any folder at any time, and a record of what went in.
#   - no build path in the objects (-ffile-prefix-map for the source, the build folder and
#     libdeflate's source), no link time in the .exe (--no-insert-timestamp);
#   - the linker's map beside each program (<target>.map, e.g. src/app/bspconvert_cli.map), from
#     which the release checks read every archive member that went into it;
#   - on Linux the hardening a Debian package is expected to have (stack protector, fortified
#     functions, read-only relocations bound at start).
# BSPCONVERT_STATIC_RUNTIME (Linux): libstdc++, libgcc and zlib linked into the programs, so that
#   they need nothing but the C library (which stays shared). The Windows build is static anyway.
option(BSPCONVERT_RELEASE "Reproducible, hardened release build with a link map per program" OFF)
option(BSPCONVERT_STATIC_RUNTIME "Link libstdc++, libgcc and zlib statically (Linux)" OFF)

if(BSPCONVERT_STATIC_RUNTIME)
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "BSPCONVERT_STATIC_RUNTIME is for GCC on Linux (the Windows build is static already)")
  endif()
  # Read by find_package(ZLIB): libz.a in place of libz.so.
  set(ZLIB_USE_STATIC_LIBS ON)
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

if(BSPCONVERT_RELEASE)
  # The last map that matches a path wins: the folders inside the source tree come after it.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  if(BSPCONVERT_LIBDEFLATE_SOURCE)
    add_compile_options(-ffile-prefix-map=${BSPCONVERT_LIBDEFLATE_SOURCE}=libdeflate)
  endif()
  add_link_options(LINKER:-Map=$<TARGET_PROPERTY:NAME>.map)
  if(WIN32)
    add_link_options(LINKER:--no-insert-timestamp)
  else()
    add_compile_options(-fstack-protector-strong)
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
