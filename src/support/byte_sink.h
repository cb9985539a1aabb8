#pragma once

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
