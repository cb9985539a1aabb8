#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A small .glb writer for the reader's tests, written apart from the exporter: the JSON as the
// test builds it, and the BIN chunk from typed arrays.

namespace bsp::test {

using Bytes = std::vector<std::uint8_t>;

// The .glb of `json` (padded with spaces) and `bin` (padded with zeros; no BIN chunk when empty).
Bytes glbFile(const std::string& json, const Bytes& bin);

// Component types.
inline constexpr int kU8 = 5121;
inline constexpr int kU16 = 5123;
inline constexpr int kU32 = 5125;
inline constexpr int kF32 = 5126;

struct GlbBuilder {
    nlohmann::json json = {{"asset", {{"version", "2.0"}}}};
    Bytes bin;

    // A buffer view over `bytes`, appended to the BIN chunk at a multiple of 4; its index.
    std::size_t view(const Bytes& bytes, std::optional<std::uint32_t> stride = std::nullopt);
    // An accessor; its index.
    std::size_t accessor(std::optional<std::size_t> view, int componentType, const char* type, std::uint64_t count,
                         bool normalized = false);
    // Typed arrays in a view of their own, with their accessor.
    std::size_t floats(const std::vector<float>& values, const char* type);
    std::size_t f32Bits(const std::vector<std::uint32_t>& bits, const char* type);
    std::size_t integers(int componentType, const std::vector<std::uint32_t>& values, const char* type,
                         bool normalized = false);
    // A material named "material <id>" (or `name`); its index.
    std::size_t material(std::uint16_t id);
    std::size_t namedMaterial(const std::string& name);
    // A primitive of triangles: POSITION and, when given, indices, TEXCOORD_0, COLOR_0.
    static nlohmann::json primitive(std::size_t positions, std::optional<std::size_t> indices, std::size_t material,
                                    std::optional<std::size_t> uvs = std::nullopt,
                                    std::optional<std::size_t> colours = std::nullopt);
    std::size_t mesh(nlohmann::json primitives, std::optional<std::string> name = std::nullopt);
    std::size_t node(nlohmann::json node);

    // The file: buffer 0 is the BIN chunk when there is one.
    Bytes glb() const;
};

}  // namespace bsp::test
