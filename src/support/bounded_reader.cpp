/*
 * Hands out pointers into the data, without copying, after checking that the requested bytes fit,
 * and words the failure with mapped offsets.
 */
#include "support/bounded_reader.h"

#include <algorithm>

namespace bsp {

const std::uint8_t* BoundedReader::take(std::uint64_t bytes, const char* what) {
    // seek and skip do not check, so the position is tested first; otherwise the subtraction could
    // wrap. With 100 bytes and position 96, 4 bytes pass and 5 throw.
    if (position_ > data_.size() || data_.size() - position_ < bytes) {
        throw ConvertError(kind_, std::string("the ") + what + " at offset " + offsetText(position_) + " (" +
                                      std::to_string(bytes) + " bytes) reaches past the end of the " + dataName_ +
                                      " (" + offsetText(data_.size()) + " bytes)");
    }
    const std::uint8_t* p = data_.data() + position_;
    position_ += bytes;
    furthest_ = std::max(furthest_, position_);
    return p;
}

std::string reportedOffsetText(const ReportedOffset& reportedOffset, std::uint64_t offset) {
    return hexOffset(reportedOffset ? reportedOffset(offset) : offset);
}

std::string BoundedReader::offsetText(std::uint64_t offset) const { return reportedOffsetText(reportedOffset_, offset); }

}  // namespace bsp
