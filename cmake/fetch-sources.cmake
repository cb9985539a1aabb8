# The pinned sources that the builds compile in (libdeflate 1.14, patched, for every build; zlib
# 1.2.13 for the WebAssembly one) are fetched by the configure step itself when they are missing:
# the project's scripts (scripts/fetch-libdeflate-source.sh, scripts/fetch-zlib-source.sh) take
# them from Debian's source packages through this machine's own apt entries, check them against
# their pinned SHA-256 and unpack them into build-deps/ of the source tree, which every build
# folder shares. They need no root. A lock on the folder keeps builds that are configured at the
# same time (make -j test) from fetching into it together: the second waits, then finds the
# source in place.
set(BSP_DEPS_DIR ${PROJECT_SOURCE_DIR}/build-deps)

# The Debian package that gives each program the scripts need, for the messages.
set(BSP_PROGRAM_PACKAGE_patch patch)
set(BSP_PROGRAM_PACKAGE_bzip2 bzip2)
set(BSP_PROGRAM_PACKAGE_sha256sum coreutils)
set(BSP_PROGRAM_PACKAGE_tar tar)
set(BSP_PROGRAM_PACKAGE_gzip gzip)
set(BSP_PROGRAM_PACKAGE_bash bash)

# bsp_stamp_holds(<stamp file> <text> <result variable>): whether the file's first line is <text>.
function(bsp_stamp_holds stamp expected result)
  set(found "")
  if(EXISTS ${stamp})
    file(STRINGS ${stamp} found LIMIT_COUNT 1)
  endif()
  if(found STREQUAL expected)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# bsp_fetch_pinned_source(<name> <script> <folder> <stamp file> <stamp text>
#                         TARBALL <file name> VARIABLE <cache variable> [PROGRAMS <program>...])
#   Runs "<script> <folder>" unless <stamp file> holds <stamp text> (the script writes it last, once
#   the source is unpacked and checked). The programs named are those the script needs besides
#   apt-get, which it needs only while <folder>/<tarball> is missing.
function(bsp_fetch_pinned_source name script folder stamp expected)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "TARBALL;VARIABLE" "PROGRAMS")
  bsp_stamp_holds(${stamp} "${expected}" ready)
  if(ready)
    return()
  endif()

  set(missing "")
  foreach(program bash sha256sum tar ${arg_PROGRAMS})
    find_program(BSP_PROGRAM_${program} ${program})
    mark_as_advanced(BSP_PROGRAM_${program})
    if(NOT BSP_PROGRAM_${program})
      list(APPEND missing "${program} (Debian package ${BSP_PROGRAM_PACKAGE_${program}})")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${name}'s pinned source is missing from ${folder}, and fetching it needs ${missing}: "
                        "install it (scripts/install-deps.sh installs it with the rest), then configure again")
  endif()

  file(MAKE_DIRECTORY ${folder})
  file(LOCK ${folder} DIRECTORY GUARD FUNCTION TIMEOUT 1800 RESULT_VARIABLE locked)
  if(NOT locked EQUAL 0)
    message(FATAL_ERROR "could not lock ${folder}/cmake.lock to fetch ${name}'s source into it: ${locked}")
  endif()
  # Another build may have fetched it while this one waited for the lock.
  bsp_stamp_holds(${stamp} "${expected}" ready)
  if(ready)
    return()
  endif()
  message(STATUS "Fetching ${name}'s pinned source into ${folder} (${script})")
  execute_process(COMMAND bash ${script} ${folder}
                  RESULT_VARIABLE result OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    find_program(BSP_PROGRAM_apt_get apt-get)
    mark_as_advanced(BSP_PROGRAM_apt_get)
    if(BSP_PROGRAM_apt_get)
      set(advice "The script takes Debian's source package through this machine's own apt entries "
                 "(apt-get source --download-only, which needs no root): they must name a Debian archive "
                 "that is reachable from here")
    else()
      set(advice "There is no apt-get here to take Debian's source package with")
    endif()
    string(JOIN "" advice ${advice})
    string(STRIP "${errors}" errors)
    message(FATAL_ERROR "fetching ${name}'s pinned source failed (${script} ${folder}, status ${result}):\n"
                        "${errors}\n"
                        "${advice}. Or put ${arg_TARBALL} (the SHA-256 pinned in ${script}) into ${folder} "
                        "and configure again: the script unpacks it without the network. Or give an "
                        "unpacked source as -D${arg_VARIABLE}=<folder>.")
  endif()
  bsp_stamp_holds(${stamp} "${expected}" ready)
  if(NOT ready)
    message(FATAL_ERROR "${script} ended without writing ${expected} into ${stamp}")
  endif()
endfunction()
