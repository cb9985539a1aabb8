#include "support/errors.h"

#include <cstdio>

namespace bsp {

std::string hexOffset(std::uint64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

void rethrowWithLocation(const ConvertError& error, const std::string& where) {
    throw ConvertError(error.kind(), where + ": " + error.what());
}

}  // namespace bsp
