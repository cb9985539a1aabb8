#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "gltf/block_edits.h"
#include "gltf/edit_budget.h"
#include "gltf/gltf_accessors.h"
#include "gltf/node_transforms.h"

// The geometry that a node's mesh adds to a block edit: its triangle primitives, their vertices
// (transformed when the node or an ancestor has a transform) and the material of each, by the
// rules of block_edits.h, planned: checked, each index read for its range, and left in the file.

namespace bsp {

class MeshEditReader {
public:
    MeshEditReader(const nlohmann::json& root, GltfBuffers& buffers, EditBudget& budget)
        : root_(root), buffers_(buffers), budget_(budget) {}

    // Appends the primitives of mesh `meshIndex`, which node `nodeLabel` holds, to `edit`; the
    // positions go through `transform` when there is one.
    void read(const std::string& nodeLabel, const Matrix* transform, std::uint64_t meshIndex, PlannedEdit& edit);

private:
    std::optional<Accessor> attribute(const nlohmann::json& attributes, const char* name, const std::string& where,
                                      std::uint64_t count);
    std::uint16_t materialId(const nlohmann::json& primitive, const std::string& where);
    std::uint32_t appendVertices(const Matrix* transform, PlannedEdit& edit, const Accessor& positions,
                                 const std::optional<Accessor>& uvs, const std::optional<Accessor>& colours,
                                 const std::string& where);
    void appendIndices(const nlohmann::json& primitive, const Accessor& positions, const std::string& where,
                       PlannedPrimitive& out);

    const nlohmann::json& root_;
    GltfBuffers& buffers_;
    EditBudget& budget_;
};

}  // namespace bsp
