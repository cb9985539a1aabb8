#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace bsp {

// Memory for the buffers that hold a whole world or its compressed form: `capacity` usable bytes
// at `data`, at the start of `reserved` bytes of address space into which the block grows in place.
// A block reserves room to grow (at least kMinimumReservation, or twice its first size), so that a
// world read from a file of unknown length, or a block taken over by a larger buffer, keeps its
// pages instead of being copied into fresh ones.
struct LargeBlock {
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t reserved = 0;
};

inline constexpr std::size_t kMinimumReservation = std::size_t{1} << 30;

// Gives the block room for at least `bytes` bytes, keeping its first `kept` bytes: in place within
// its reservation, else moved to a new block. Throws std::bad_alloc and leaves the block as it was.
void growLargeBlock(LargeBlock& block, std::size_t kept, std::size_t bytes);

// Where large blocks come from and go to. A pool that keeps released blocks holds one, the larger,
// for the next block taken: a conversion holds at most two large buffers at a time, and the one it
// releases is followed by the next it needs (the input world's pages take the compressed world).
// Where every fresh page costs a fault (Windows has no huge pages for ordinary programs), that
// saves a page fault per page; where huge pages make fresh memory cheap, keeping measured no gain.
class LargeBlockPool {
public:
    explicit LargeBlockPool(bool keepsReleased) : keepsReleased_(keepsReleased) {}
    LargeBlockPool(const LargeBlockPool&) = delete;
    LargeBlockPool& operator=(const LargeBlockPool&) = delete;
    ~LargeBlockPool();

    // The pool of the program's buffers, keeping released blocks where the platform gains by it.
    static LargeBlockPool& ofTheProcess();

    // A block with room for at least `bytes` bytes, their values undefined: the kept block when
    // there is one (grown as needed), else a new one. Throws std::bad_alloc.
    LargeBlock take(std::size_t bytes);
    // The block is done with: kept when the pool keeps blocks and it is the larger, else returned
    // to the system.
    void giveBack(LargeBlock block);

private:
    const bool keepsReleased_;
    std::mutex mutex_;
    LargeBlock kept_;
};

}  // namespace bsp
