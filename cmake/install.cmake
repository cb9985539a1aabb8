# What cmake --install writes: the console program, the library, its headers, and a CMake package
# whose config finds the library's dependencies, so that another project can write
# find_package(bspconvert CONFIG REQUIRED) and link bspconvert::bspconvert.
include(CMakePackageConfigHelpers)

set(BSP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bspconvert)

# The private dependencies compiled into the library's objects stay out of its link interface:
# a static library linked to bsp_nlohmann_json would export it, a target of the build tree.
foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  get_target_property(links bspconvert ${property})
  if(links MATCHES "bsp_nlohmann_json")
    message(FATAL_ERROR "the library bspconvert links bsp_nlohmann_json (${property}): link it to the engine's "
                        "part that includes nlohmann/json.hpp instead (cmake/nlohmann-json.cmake), so that the "
                        "installed package does not ask for it")
  endif()
endforeach()

install(TARGETS bspconvert_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS bspconvert EXPORT bspconvertTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/bspconvert/bspconvert.h include/bspconvert/file_names.h include/bspconvert/export.h
              include/bspconvert/chunk_compression.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bspconvert)
install(EXPORT bspconvertTargets NAMESPACE bspconvert:: DESTINATION ${BSP_PACKAGE_DIR})

# The dependencies a user of the static library links too, zlib and the threads (libdeflate is
# built into the library; a shared library carries them itself, but finding them does no harm).
configure_package_config_file(cmake/bspconvertConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/bspconvertConfig.cmake
                              INSTALL_DESTINATION ${BSP_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/bspconvertConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bspconvertConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/bspconvertConfigVersion.cmake
        DESTINATION ${BSP_PACKAGE_DIR})

install(FILES ${PROJECT_BINARY_DIR}/doc/bspconvert.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README and the documents it links to, in the same places relative to each other.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY doc/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc FILES_MATCHING PATTERN "*.md")
