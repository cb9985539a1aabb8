// Vertex arithmetic: being written.
#include "support/extended_float.h"
#include "support/errors.h"
namespace bsp {
std::uint32_t scaledTextureCoordinate(std::uint8_t, std::uint32_t) { throw ConvertError(ErrorKind::InvalidOperation, "vertex arithmetic not built yet"); }
std::uint32_t dequantisedPosition(std::int16_t, std::uint32_t, std::uint32_t) { throw ConvertError(ErrorKind::InvalidOperation, "vertex arithmetic not built yet"); }
}
