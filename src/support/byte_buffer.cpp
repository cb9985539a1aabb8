#include "support/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/platform.h"

namespace bsp {
namespace {

// Buffers from this size on hold a world or its compressed form.
constexpr std::size_t kLargeBufferBytes = std::size_t{8} << 20;

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

void ByteBuffer::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    void* grown = std::realloc(data_, bytes);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = bytes;
    if (bytes >= kLargeBufferBytes) platform::adviseLargeBuffer(data_, bytes);
}

void ByteBuffer::resizeUninitialized(std::size_t bytes) {
    if (bytes > capacity_) reserve(bytes > capacity_ + capacity_ / 2 ? bytes : capacity_ + capacity_ / 2);
    size_ = bytes;
}

void ByteBuffer::resize(std::size_t bytes) {
    const std::size_t old = size_;
    resizeUninitialized(bytes);
    if (bytes > old) std::memset(data_ + old, 0, bytes - old);
}

void ByteBuffer::append(const void* bytes, std::size_t count) {
    if (count == 0) return;
    const std::size_t old = size_;
    resizeUninitialized(old + count);
    std::memcpy(data_ + old, bytes, count);
}

void ByteBuffer::clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace bsp
