# Builds each probe target of the engine door (tests/CMakeLists.txt) and holds it to what it
# expects: "refused" is a failed compile that prints the engine guard's message, "compiles" a
# build that succeeds.
#   cmake -DBUILD_DIR=<build> -DCONFIG=<config> "-DPROBES=target=refused;target=compiles" -P check_engine_door.cmake
cmake_minimum_required(VERSION 3.20)

# The start of the #error text that every engine header carries.
set(guard_message "engine header included from a front end")

if(NOT BUILD_DIR OR NOT PROBES)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=<build> -DCONFIG=<config> -DPROBES=<target=expectation;...> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(config_arguments)
if(CONFIG)
  set(config_arguments --config ${CONFIG})
endif()

set(failures 0)
foreach(probe ${PROBES})
  string(REPLACE "=" ";" parts ${probe})
  list(GET parts 0 target)
  list(GET parts 1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target} ${config_arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${guard_message}" guard_at)
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      message("FAIL: ${target} compiled: an engine header was included from a front end and let through")
      math(EXPR failures "${failures} + 1")
    elseif(guard_at EQUAL -1)
      message("FAIL: ${target} failed to build, but not with the engine guard's message "
              "(\"${guard_message}\"):\n${output}")
      math(EXPR failures "${failures} + 1")
    else()
      message("ok: ${target} refused by the engine guard")
    endif()
  elseif(expected STREQUAL "compiles")
    if(NOT status EQUAL 0)
      message("FAIL: ${target}, which includes only what a front end may, did not build:\n${output}")
      math(EXPR failures "${failures} + 1")
    else()
      message("ok: ${target} compiles")
    endif()
  else()
    message(FATAL_ERROR "${probe}: the expectation is \"refused\" or \"compiles\", not \"${expected}\"")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} engine door probe(s) went wrong")
endif()
