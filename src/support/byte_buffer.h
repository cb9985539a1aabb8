#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bsp {

// An owned, growable run of bytes. Unlike std::vector it can grow without writing the new bytes
// (so untouched memory is never made resident). Buffers of 8 MiB and more live in large blocks
// (large_block.h), which grow without copying and are kept for the next large buffer when released.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

    // Room for `bytes` bytes without a further allocation. Throws std::bad_alloc.
    void reserve(std::size_t bytes);
    // Sets the size; bytes that it adds have no defined value.
    void resizeUninitialized(std::size_t bytes);
    // Sets the size; bytes that it adds are zero.
    void resize(std::size_t bytes);
    // Appends, growing the capacity geometrically.
    void append(const void* bytes, std::size_t count);
    // Size 0; the memory is released (a large block to be taken by the next large buffer).
    void clear();

    // From this capacity on, a buffer lives in a large block.
    static constexpr std::size_t kLargeBytes = std::size_t{8} << 20;

private:
    bool isLarge() const { return capacity_ >= kLargeBytes; }
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t reserved_ = 0;  // a large block's reservation
};

}  // namespace bsp
