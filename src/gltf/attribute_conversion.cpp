/*
 * Converts raw glTF components, given as 32-bit patterns, to colour bytes and f32 texture
 * coordinates. The conversions treat every type but U8 and U16 as float bits, so
 * isFloatOrNormalizedUnsigned has to have accepted the accessor first.
 */
#include "gltf/attribute_conversion.h"

#include <bit>
#include <cmath>

namespace bsp {

bool isFloatOrNormalizedUnsigned(const Accessor& accessor) {
    return accessor.componentType == ComponentType::F32 ||
           (accessor.normalized && (accessor.componentType == ComponentType::U8 || accessor.componentType == ComponentType::U16));
}

std::uint8_t colourByte(const Accessor& accessor, std::uint32_t raw) {
    switch (accessor.componentType) {
        case ComponentType::U8: return static_cast<std::uint8_t>(raw);
        // 65535 / 255 is 257, so this is raw / 257 rounded in integers: 128 gives 513 / 514 = 0,
        // 129 gives 515 / 514 = 1, and 65535 gives 255.
        case ComponentType::U16: return static_cast<std::uint8_t>((2 * raw + 257) / 514);  // round(raw * 255 / 65535)
        default: {
            const float value = std::bit_cast<float>(raw);
            if (!(value > 0)) return 0;  // and NaN
            if (value >= 1) return 255;
            // Between 0 and 1 here, so the result fits a byte: 0.5 gives 127.5, rounded to 128.
            return static_cast<std::uint8_t>(std::round(static_cast<double>(value) * 255.0));
        }
    }
}

std::uint32_t uvBits(const Accessor& accessor, std::uint32_t raw) {
    switch (accessor.componentType) {
        case ComponentType::U8: return std::bit_cast<std::uint32_t>(static_cast<float>(raw) / 255.0f);
        case ComponentType::U16: return std::bit_cast<std::uint32_t>(static_cast<float>(raw) / 65535.0f);
        // Not clamped, unlike a colour: coordinates outside 0 to 1 keep their exact bits.
        default: return raw;
    }
}

std::string accessorText(const char* attribute, const Accessor& accessor) {
    return std::string(attribute) + " (accessor " + std::to_string(accessor.index) + ", " +
           elementTypeText(accessor.components) + " of " + componentTypeText(accessor.componentType) +
           (accessor.normalized ? ", normalized)" : ")");
}

}  // namespace bsp
