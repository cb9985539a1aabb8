#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/byte_buffer.h"

namespace bsp {

// A growable in-memory byte buffer with a size and a position. The position may lie past the end:
// a read there fails, and a write there grows the buffer (the gap is zero-filled).
class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
    explicit MemoryStream(std::span<const std::uint8_t> bytes) { bytes_.append(bytes.data(), bytes.size()); }
    explicit MemoryStream(const std::vector<std::uint8_t>& bytes)
        : MemoryStream(std::span<const std::uint8_t>(bytes)) {}

    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    MemoryStream(MemoryStream&&) = default;
    MemoryStream& operator=(MemoryStream&&) = default;

    void seek(std::int64_t position) { position_ = position; }
    std::int64_t position() const { return position_; }

    // Copies n bytes from the position and advances past them, or fails with "Stream read error"
    // when fewer are there (having copied and passed those); n = 0 does nothing, and a negative n
    // always fails.
    void readExact(void* dst, std::int64_t n);

    // Copies n bytes at the position, advances, and grows the size when it writes past the end.
    void write(const void* src, std::size_t n);
    void write(std::span<const std::uint8_t> bytes) { write(bytes.data(), bytes.size()); }

    std::size_t size() const { return bytes_.size(); }
    // Writing in place at the end, whatever the position: beginAppend gives room for up to
    // maxBytes after the last byte (their values undefined), endAppend keeps the first `written`
    // of them and moves the position behind them.
    std::uint8_t* beginAppend(std::size_t maxBytes);
    void endAppend(std::size_t written);
    // Room for n bytes, so that writes up to that size do not reallocate.
    void reserve(std::size_t n) { bytes_.reserve(n); }
    // Size and position 0; the memory is released.
    void clear();

    // Direct access for the code that works on the whole buffer at once.
    std::span<const std::uint8_t> bytes() const { return bytes_.span(); }
    std::span<std::uint8_t> bytes() { return bytes_.span(); }
    ByteBuffer& buffer() { return bytes_; }

private:
    ByteBuffer bytes_;
    std::int64_t position_ = 0;
    std::size_t appendStart_ = 0;
};

}  // namespace bsp
