#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "support/errors.h"

namespace bsp {

// How a report names an offset of the bytes being read: the offset in the data as the user has
// it (which differs once a conversion has changed the bytes in front of it). Empty: the same.
using ReportedOffset = std::function<std::uint64_t(std::uint64_t)>;

// `offset` as a report shows it ("0x1A40"): mapped by `reportedOffset` when there is one.
std::string reportedOffsetText(const ReportedOffset& reportedOffset, std::uint64_t offset);

// A read position over untrusted bytes that refuses to read past their end. Every decoder reads
// through one: a read that does not fit fails with a ConvertError of the reader's kind that names
// what was read, where, how long it was and how long the data is.
class BoundedReader {
public:
    BoundedReader(std::span<const std::uint8_t> data, ErrorKind kind, const char* dataName,
                  ReportedOffset reportedOffset = {})
        : data_(data), kind_(kind), dataName_(dataName), reportedOffset_(std::move(reportedOffset)) {}

    void seek(std::uint64_t position) { position_ = position; }
    void skip(std::uint64_t bytes) { position_ += bytes; }
    std::uint64_t position() const { return position_; }

    // The next `bytes` bytes; `what` names them in the error when they are not all there.
    const std::uint8_t* take(std::uint64_t bytes, const char* what);

    // The end of the furthest byte read so far.
    std::uint64_t furthestRead() const { return furthest_; }

    // `offset` as a report shows it ("0x1A40"), in the user's offsets.
    std::string offsetText(std::uint64_t offset) const;

private:
    std::span<const std::uint8_t> data_;
    ErrorKind kind_;
    const char* dataName_;
    ReportedOffset reportedOffset_;
    std::uint64_t position_ = 0;
    std::uint64_t furthest_ = 0;
};

}  // namespace bsp
