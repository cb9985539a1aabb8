# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix,
# libz-mingw-w64-dev). Produces a bspconvert.exe that needs no DLL beside it.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BSP_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model has std::thread and std::mutex; the win32 one of GCC 12 does not.
find_program(BSP_MINGW_CXX NAMES ${BSP_MINGW_TRIPLET}-g++-posix ${BSP_MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${BSP_MINGW_CXX})
# C only for libdeflate, built from its source.
find_program(BSP_MINGW_CC NAMES ${BSP_MINGW_TRIPLET}-gcc-posix ${BSP_MINGW_TRIPLET}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${BSP_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES ${BSP_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BSP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: libgcc, libstdc++, winpthread and zlib go into the executable, so only
# system DLLs remain as imports.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
