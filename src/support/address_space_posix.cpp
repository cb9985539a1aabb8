#include "support/address_space.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace bsp {

namespace {

constexpr std::uintptr_t kHugePageBytes = 2 * 1024 * 1024;

}  // namespace

void* reserveAddressSpace(std::size_t bytes) {
    // Reserved with room to spare, then trimmed to a stretch that starts on a huge-page boundary.
    if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
    void* mapped = ::mmap(nullptr, bytes + kHugePageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto raw = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (raw + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (start > raw) ::munmap(mapped, start - raw);
    if (const std::uintptr_t tail = raw + bytes + kHugePageBytes - (start + bytes); tail > 0)
        ::munmap(reinterpret_cast<void*>(start + bytes), tail);
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

bool commitAddressSpace(void* start, std::size_t from, std::size_t to) {
    // Whole pages: the one that holds byte `from` is usable already when `from` is not on a page
    // boundary. Pages in use are left alone (changing their protection would rewrite their
    // page-table entries).
    const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = (from + pageBytes - 1) / pageBytes * pageBytes;
    const std::size_t end = (to + pageBytes - 1) / pageBytes * pageBytes;
    if (end <= begin) return true;
    return ::mprotect(static_cast<std::uint8_t*>(start) + begin, end - begin, PROT_READ | PROT_WRITE) == 0;
}

void releaseAddressSpace(void* start, std::size_t bytes) { ::munmap(start, bytes); }

}  // namespace bsp
