#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bsp::test {

// The SHA-256 digest of `bytes` (FIPS 180-4), as 64 lower-case hexadecimal digits: for tests that
// pin down large outputs by a digest that `sha256sum` gives as well.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace bsp::test
