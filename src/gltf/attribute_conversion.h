#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <string>

#include "gltf/gltf_accessors.h"

// How the import turns the components of a glTF's vertex attributes into what a PC block holds:
// texture coordinates as f32 bits, colours as bytes.

namespace bsp {

// Float, or an unsigned byte or short read as a fraction of its largest value: the component
// types that TEXCOORD_0 and COLOR_0 may have.
bool isFloatOrNormalizedUnsigned(const Accessor& accessor);

// A colour component as a byte: u8 as it is, u16 as round(v * 255 / 65535), float as
// round(clamp(v, 0, 1) * 255) (NaN as 0). `raw` is as Accessor::raw gives it.
std::uint8_t colourByte(const Accessor& accessor, std::uint32_t raw);

// A texture coordinate component as f32 bits: a float's bits unchanged, u8 as v / 255, u16 as
// v / 65535.
std::uint32_t uvBits(const Accessor& accessor, std::uint32_t raw);

// "COLOR_0 (accessor 4, VEC2 of 5126 (float))": an attribute's accessor, for errors.
std::string accessorText(const char* attribute, const Accessor& accessor);

}  // namespace bsp
