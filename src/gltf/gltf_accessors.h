#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The typed arrays of a glTF: buffers (buffer 0 without a uri is the BIN chunk; a "data:" uri in
// base64 is decoded; any other uri is refused, so no file is ever opened on the file's word),
// buffer views (a range of a buffer, with an optional stride of 4 to 252 bytes) and accessors
// (count elements of a type and a component type inside a view, or zeros without one). Every range
// is checked with 64-bit arithmetic before a byte is read; sparse accessors are refused.

namespace bsp {

enum class ComponentType : std::uint32_t {
    I8 = 5120,
    U8 = 5121,
    I16 = 5122,
    U16 = 5123,
    U32 = 5125,
    F32 = 5126,
};

// Accessors without a buffer view (all zeros) hold at most this many elements.
inline constexpr std::uint64_t kMaxZeroAccessorElements = std::uint64_t{1} << 24;

struct Accessor {
    std::uint64_t index = 0;
    ComponentType componentType = ComponentType::F32;
    std::uint32_t components = 1;  // 1 (SCALAR) to 4 (VEC4)
    std::uint64_t count = 0;
    bool normalized = false;
    // The bytes of element 0 (empty for an accessor of zeros) and the step to the next element.
    std::span<const std::uint8_t> data;
    std::uint64_t stride = 0;

    // Component `component` of element `element` (both in range): a float's bits, or the
    // unsigned integer's value.
    std::uint32_t raw(std::uint64_t element, std::uint32_t component) const;
};

class GltfBuffers {
public:
    GltfBuffers(const nlohmann::json& root, std::optional<std::span<const std::uint8_t>> bin)
        : root_(root), bin_(bin) {}

    // Accessor `index`, checked: it exists, its type and component type are known, it is not
    // sparse, and every element lies inside its buffer view, which lies inside its buffer.
    // `referrer` names what refers to it, for the error when it does not exist.
    Accessor accessor(std::uint64_t index, const std::string& referrer = {});

    // The buffers decoded from data: URIs, by index, which the accessors given point into. Taken,
    // they stay where they are.
    std::map<std::uint64_t, std::vector<std::uint8_t>> takeDecoded() { return std::move(decoded_); }

private:
    std::span<const std::uint8_t> buffer(std::uint64_t index, const std::string& view);

    const nlohmann::json& root_;
    std::optional<std::span<const std::uint8_t>> bin_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> decoded_;  // data: URIs by buffer
};

// The name of a component type and an element type for error messages ("5126 (float)", "VEC3").
std::string componentTypeText(ComponentType type);
std::string elementTypeText(std::uint32_t components);

}  // namespace bsp
