/*
 * Grows a byte array from two sources: the C heap for small capacities and the process's pool of
 * large blocks from kLargeBufferBytes up. The capacity alone tells which source the memory came
 * from, so data, capacity and reserved size have to change together. Growth passes through
 * reserve, and release hands the memory back.
 */
#include "support/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/large_block.h"

namespace bspconvert {

using bsp::LargeBlock;
using bsp::LargeBlockPool;
using bsp::growLargeBlock;
using bsp::kLargeBufferBytes;

namespace {

bool isLarge(std::size_t capacity) { return capacity >= kLargeBufferBytes; }

}  // namespace

// The source is left with capacity 0, so its destructor frees only a null pointer.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() {
    if (isLarge(capacity_))
        LargeBlockPool::ofTheProcess().giveBack({data_, capacity_, reserved_});
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    reserved_ = 0;
}

void ByteBuffer::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    if (bytes < kLargeBufferBytes) {
        // When realloc fails the old memory is still valid and still held, so the buffer is
        // unchanged after the throw.
        void* grown = std::realloc(data_, bytes);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = bytes;
        return;
    }
    LargeBlock block{data_, capacity_, reserved_};
    if (isLarge(capacity_)) {
        growLargeBlock(block, size_, bytes);
    } else {
        // Crossing from the heap to the pool cannot use realloc, so the contents are copied before
        // the old memory is freed.
        block = LargeBlockPool::ofTheProcess().take(bytes);
        if (size_ > 0) std::memcpy(block.data, data_, size_);
        std::free(data_);
    }
    data_ = block.data;
    capacity_ = block.capacity;
    reserved_ = block.reserved;
}

void ByteBuffer::resizeUninitialized(std::size_t bytes) {
    // Grows by at least half, to keep repeated appends cheap: from capacity 100, a size of 101
    // asks for 150 and a size of 400 asks for 400.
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

// Gives the memory up too, where resizing to 0 would keep the capacity.
void ByteBuffer::clear() { release(); }

}  // namespace bspconvert
