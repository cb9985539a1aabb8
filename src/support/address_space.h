#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>

// The one system service of the engine besides the C++ library. Implemented in
// address_space_posix.cpp and address_space_windows.cpp.

namespace bsp {

// Address space for the buffers that hold a whole world (support/large_block.h): reserved without
// memory behind it, then committed from its start as the buffer grows. Where the system has huge
// pages, a reservation starts on a huge-page boundary and is advised for them (fewer page faults
// when a world is written for the first time). Returns nullptr when the space cannot be had.
void* reserveAddressSpace(std::size_t bytes);
// Makes bytes `from` to `to` of a reservation usable, the bytes before them being usable already;
// false when the system refuses.
bool commitAddressSpace(void* start, std::size_t from, std::size_t to);
// Returns a whole reservation of `bytes` bytes to the system.
void releaseAddressSpace(void* start, std::size_t bytes);

}  // namespace bsp
