# nlohmann-json (Debian's nlohmann-json3-dev, 3.11 or later, header-only): the .glb reader
# (src/gltf/) parses the JSON of glTF files with it in every build, the program's and the
# library's, and the tests read the JSON of the inspect views back with it. Target
# bsp_nlohmann_json: only its own folder on the include path, as a system folder (its headers'
# warnings are not the project's), from a copy in the build tree rather than the host's whole
# /usr/include, whose other headers must not stand in for the cross compilers' own (mingw-w64's,
# emscripten's). The headers hold no code of a target, so the cross builds take them from the
# build machine too (NO_CMAKE_FIND_ROOT_PATH: their find root would hide /usr/include).
#
# It is private: the installed library's header does not include it, and its code is compiled
# into the library's objects. Link it to the part of the engine that includes it (an OBJECT
# library, whose objects src/library/ gathers), never to the library `bspconvert` itself: a
# static library would carry it in its link interface, and the installed package
# (cmake/install.cmake) cannot export a target of the build tree.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          DOC "The folder that holds nlohmann/json.hpp (nlohmann-json 3.11 or later)")
if(NOT NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp was not found: install Debian's package nlohmann-json3-dev "
                      "(apt-get install nlohmann-json3-dev, or make deps), or give the folder that holds "
                      "nlohmann/json.hpp with -DNLOHMANN_JSON_INCLUDE_DIR=<folder>")
endif()

# The version: in json.hpp up to 3.10, in nlohmann/detail/abi_macros.hpp (which json.hpp includes)
# from 3.11 on.
set(bsp_nlohmann_headers ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp)
if(EXISTS ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp)
  list(APPEND bsp_nlohmann_headers ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp)
endif()
foreach(part MAJOR MINOR PATCH)
  set(bsp_nlohmann_${part} "")
  foreach(header ${bsp_nlohmann_headers})
    file(STRINGS ${header} line REGEX "^#[ \t]*define[ \t]+NLOHMANN_JSON_VERSION_${part}[ \t]+[0-9]+")
    if(line MATCHES "NLOHMANN_JSON_VERSION_${part}[ \t]+([0-9]+)")
      set(bsp_nlohmann_${part} ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
endforeach()
if(bsp_nlohmann_MAJOR STREQUAL "" OR bsp_nlohmann_MINOR STREQUAL "" OR bsp_nlohmann_PATCH STREQUAL "")
  message(FATAL_ERROR "${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp does not say its version "
                      "(NLOHMANN_JSON_VERSION_MAJOR, _MINOR, _PATCH): is it nlohmann-json? Install Debian's "
                      "package nlohmann-json3-dev, or give the folder of nlohmann-json 3.11 or later with "
                      "-DNLOHMANN_JSON_INCLUDE_DIR=<folder>")
endif()
set(NLOHMANN_JSON_VERSION ${bsp_nlohmann_MAJOR}.${bsp_nlohmann_MINOR}.${bsp_nlohmann_PATCH})
if(NLOHMANN_JSON_VERSION VERSION_LESS 3.11)
  message(FATAL_ERROR "${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp is nlohmann-json ${NLOHMANN_JSON_VERSION}; "
                      "the .glb reader needs 3.11 or later (Debian 12's nlohmann-json3-dev is 3.11.2): "
                      "install that, or give another folder with -DNLOHMANN_JSON_INCLUDE_DIR=<folder>")
endif()
message(STATUS "nlohmann-json ${NLOHMANN_JSON_VERSION}: ${NLOHMANN_JSON_INCLUDE_DIR}")

# An upgrade of the package configures the build again, which copies the new headers.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bsp_nlohmann_headers})
set(BSP_NLOHMANN_COPY ${PROJECT_BINARY_DIR}/nlohmann-json)
file(COPY ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${BSP_NLOHMANN_COPY})
add_library(bsp_nlohmann_json INTERFACE)
target_include_directories(bsp_nlohmann_json SYSTEM INTERFACE ${BSP_NLOHMANN_COPY})
