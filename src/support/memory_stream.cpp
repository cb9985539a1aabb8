#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "support/errors.h"

namespace bsp {

void MemoryStream::readExact(void* dst, std::int64_t n) {
    if (n == 0) return;
    std::size_t count = 0;
    if (n > 0 && position_ >= 0 && static_cast<std::uint64_t>(position_) < bytes_.size()) {
        const auto start = static_cast<std::size_t>(position_);
        count = std::min(static_cast<std::size_t>(n), bytes_.size() - start);
        std::memcpy(dst, bytes_.data() + start, count);
        position_ += static_cast<std::int64_t>(count);
    }
    if (n < 0 || count != static_cast<std::size_t>(n)) throw ConvertError(ErrorKind::StreamRead, "Stream read error");
}

void MemoryStream::write(const void* src, std::size_t n) {
    if (n == 0) return;
    if (position_ < 0) throw ConvertError(ErrorKind::StreamRead, "Stream write before its start");
    const auto start = static_cast<std::size_t>(position_);
    if (start > bytes_.size()) bytes_.resize(start);  // the gap is zero
    if (start + n > bytes_.size()) bytes_.resizeUninitialized(start + n);
    std::memcpy(bytes_.data() + start, src, n);
    position_ += static_cast<std::int64_t>(n);
}

std::uint8_t* MemoryStream::beginAppend(std::size_t maxBytes) {
    appendStart_ = bytes_.size();
    bytes_.resizeUninitialized(appendStart_ + maxBytes);
    return bytes_.data() + appendStart_;
}

void MemoryStream::endAppend(std::size_t written) {
    bytes_.resizeUninitialized(appendStart_ + written);
    position_ = static_cast<std::int64_t>(bytes_.size());
}

void MemoryStream::clear() {
    bytes_.clear();
    position_ = 0;
}

}  // namespace bsp
