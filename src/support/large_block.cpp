#include "support/large_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/address_space.h"

namespace bsp {
namespace {

// Whether a released large buffer's memory is kept for the next one instead of going back to the
// system. On Windows every fresh 4 KiB page costs a fault (ordinary programs get no huge pages):
// the input world's pages taking the compressed world saves a quarter of a conversion's faults.
// Where huge pages make a fresh buffer cheap, keeping measured slower: the zeroing of fresh pages
// that it saves came back as the filling of fresh page-cache pages when the file was written
// (README, Performance).
#if defined(_WIN32)
constexpr bool kKeepsReleasedMemory = true;
#else
constexpr bool kKeepsReleasedMemory = false;
#endif

#if defined(__EMSCRIPTEN__)
// WebAssembly has no address space to reserve: a reservation would be memory, as much as it says.
// There a large block is a plain allocation of what it needs, grown by realloc (in place where the
// allocator can).
LargeBlock newLargeBlock(std::size_t bytes) {
    void* start = std::malloc(bytes);
    if (start == nullptr) throw std::bad_alloc();
    return {static_cast<std::uint8_t*>(start), bytes, bytes};
}

void releaseLargeBlock(const LargeBlock& block) { std::free(block.data); }
#else
LargeBlock newLargeBlock(std::size_t bytes) {
    if (bytes > SIZE_MAX / 4) throw std::bad_alloc();
    std::size_t reserved = std::max(kMinimumReservation, 2 * bytes);
    void* start = reserveAddressSpace(reserved);
    if (start == nullptr) {
        // Where address space is short, the block gets what it needs and moves when it grows.
        reserved = bytes;
        start = reserveAddressSpace(reserved);
    }
    if (start == nullptr) throw std::bad_alloc();
    if (!commitAddressSpace(start, 0, bytes)) {
        releaseAddressSpace(start, reserved);
        throw std::bad_alloc();
    }
    return {static_cast<std::uint8_t*>(start), bytes, reserved};
}

void releaseLargeBlock(const LargeBlock& block) {
    if (block.data != nullptr) releaseAddressSpace(block.data, block.reserved);
}
#endif

}  // namespace

void growLargeBlock(LargeBlock& block, std::size_t kept, std::size_t bytes) {
    if (bytes <= block.capacity) return;
#if defined(__EMSCRIPTEN__)
    static_cast<void>(kept);  // realloc keeps the whole capacity
    void* moved = std::realloc(block.data, bytes);
    if (moved == nullptr) throw std::bad_alloc();
    block = {static_cast<std::uint8_t*>(moved), bytes, bytes};
#else
    if (bytes <= block.reserved) {
        if (!commitAddressSpace(block.data, block.capacity, bytes)) throw std::bad_alloc();
        block.capacity = bytes;
        return;
    }
    const LargeBlock grown = newLargeBlock(bytes);
    std::memcpy(grown.data, block.data, std::min(kept, block.capacity));
    releaseLargeBlock(block);
    block = grown;
#endif
}

LargeBlockPool::~LargeBlockPool() { releaseLargeBlock(kept_); }

LargeBlockPool& LargeBlockPool::ofTheProcess() {
#ifdef NDEBUG
    static LargeBlockPool pool(kKeepsReleasedMemory);
#else
    // The test builds keep blocks everywhere, so that every test runs on reused (and poisoned,
    // see giveBack) memory as the Windows build does.
    static LargeBlockPool pool(true);
#endif
    return pool;
}

LargeBlock LargeBlockPool::take(std::size_t bytes) {
    LargeBlock block;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        block = std::exchange(kept_, LargeBlock{});
    }
    if (block.data == nullptr) return newLargeBlock(bytes);
    try {
        growLargeBlock(block, 0, bytes);
    } catch (const std::bad_alloc&) {
        releaseLargeBlock(block);
        throw;
    }
    return block;
}

void LargeBlockPool::giveBack(LargeBlock block) {
    if (block.data == nullptr) return;
    if (keepsReleased_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.capacity < block.capacity) {
#ifndef NDEBUG
            // Code that takes a block must not rely on what it holds: in the test builds it holds
            // neither zeros nor the last buffer's bytes.
            std::memset(block.data, 0xA5, block.capacity);
#endif
            std::swap(kept_, block);
        }
    }
    releaseLargeBlock(block);
}

}  // namespace bsp
