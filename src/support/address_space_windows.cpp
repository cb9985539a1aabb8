#include "support/address_space.h"

#include <cstdint>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace bsp {

void* reserveAddressSpace(std::size_t bytes) {
    // Windows has no huge pages for an ordinary process (they need a privilege users lack).
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool commitAddressSpace(void* start, std::size_t from, std::size_t to) {
    if (to <= from) return true;
    // The page that holds byte `from` may be committed already; committing it again changes nothing.
    return ::VirtualAlloc(static_cast<std::uint8_t*>(start) + from, to - from, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void releaseAddressSpace(void* start, std::size_t /*bytes: the whole reservation goes*/) {
    ::VirtualFree(start, 0, MEM_RELEASE);
}

}  // namespace bsp
