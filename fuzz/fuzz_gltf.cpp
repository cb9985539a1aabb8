// The .glb reader (readBlockEdits), which takes files from anywhere: the GLB container, the JSON,
// the buffers, the accessors and the node tree. A ConvertError is its answer to a file it refuses;
// anything else that escapes, and every fault the sanitizers see, is a crash. Oracle for a file it
// takes: every primitive is whole triangles whose indices name vertices of its block, says where
// it is, and every block names its slot in its node's name; and reading the same bytes again
// gives the same edits.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gltf/block_edits.h"
#include "support/errors.h"

namespace {

std::optional<std::vector<bsp::BlockEdit>> read(std::span<const std::uint8_t> glb) {
    try {
        return bsp::readBlockEdits(glb);
    } catch (const bsp::ConvertError&) {
        return std::nullopt;
    }
}

bool sameVertices(const std::vector<bsp::EditedVertex>& a, const std::vector<bsp::EditedVertex>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].uv != b[i].uv || a[i].colour != b[i].colour) return false;
    return true;
}

bool sameEdits(const std::vector<bsp::BlockEdit>& a, const std::vector<bsp::BlockEdit>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].slot != b[i].slot || a[i].nodeName != b[i].nodeName || !sameVertices(a[i].vertices, b[i].vertices) ||
            a[i].primitives.size() != b[i].primitives.size())
            return false;
        for (std::size_t p = 0; p < a[i].primitives.size(); ++p) {
            const auto& x = a[i].primitives[p];
            const auto& y = b[i].primitives[p];
            if (x.where != y.where || x.materialId != y.materialId || x.indices != y.indices) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the input's end is seen by AddressSanitizer.
    const std::vector<std::uint8_t> glb(data, data + size);
    const auto edits = read(glb);
    if (!edits) return 0;
    for (const bsp::BlockEdit& edit : *edits) {
        std::string name = edit.nodeName;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.find("slot") == std::string::npos) __builtin_trap();
        for (const bsp::EditedPrimitive& primitive : edit.primitives) {
            if (primitive.where.empty() || primitive.indices.size() % 3 != 0) __builtin_trap();
            for (const std::uint32_t index : primitive.indices)
                if (index >= edit.vertices.size()) __builtin_trap();
        }
    }
    const auto again = read(glb);
    if (!again || !sameEdits(*edits, *again)) __builtin_trap();
    return 0;
}
