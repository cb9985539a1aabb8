#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <span>

namespace bsp {

// Takes bytes in order, piece by piece; a piece is valid only during the call.
using ByteOutput = std::function<void(std::span<const std::uint8_t>)>;

// Takes a byte sequence whose length is known before its first byte, in order, piece by piece.
class SequenceSink {
public:
    virtual ~SequenceSink() = default;
    // Once, before the first piece: the length of the whole sequence.
    virtual void begin(std::uint64_t totalBytes) = 0;
    // The next piece; the pieces add up to the length given to begin().
    virtual void write(std::span<const std::uint8_t> piece) = 0;
};

}  // namespace bsp
