#include "gltf/block_edits.h"

#include "gltf/attribute_conversion.h"

#include "gltf/edit_budget.h"
#include "gltf/glb_container.h"
#include "gltf/gltf_accessors.h"
#include "gltf/gltf_json.h"
#include "gltf/mesh_edits.h"
#include "gltf/node_transforms.h"
#include "gltf/node_tree.h"

namespace bsp {
namespace {

// The edits of the file's nodes: one per node that names a slot, in node order; the meshes read
// from the roots down, each into the edit of the nearest node (itself or above) that names one.
EditPlan planEdits(std::span<const std::uint8_t> glb, const nlohmann::json& root,
                   std::optional<std::span<const std::uint8_t>> bin) {
    const NodeTree tree = readNodeTree(root);
    const std::vector<GltfNode>& nodes = tree.nodes;
    const nlohmann::json& json = optionalArray(root, "nodes", "the file");

    std::vector<PlannedEdit> edits;
    std::vector<std::size_t> editOf(nodes.size(), 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!nodes[n].slot) continue;
        editOf[n] = edits.size();
        PlannedEdit& edit = edits.emplace_back();
        edit.slot = *nodes[n].slot;
        edit.nodeName = nodes[n].slotName;
    }

    GltfBuffers buffers(root, bin);
    EditBudget budget(glb.size());
    MeshEditReader meshes(root, buffers, budget);
    // By node: the transform from it to the world (when it or an ancestor has one), and the node
    // whose slot its geometry goes to.
    std::vector<std::optional<Matrix>> world(nodes.size());
    std::vector<std::size_t> owner(nodes.size(), kNoNode);
    for (const std::size_t n : tree.depthFirst) {
        const GltfNode& node = nodes[n];
        const std::optional<Matrix> local = localTransform(json[n], node.label);
        const std::optional<Matrix>* above = node.parent == kNoNode ? nullptr : &world[node.parent];
        // Multiplied even below the identity, so that the rounding is the same wherever the
        // transforms start.
        if (local)
            world[n] = multiply(above != nullptr && above->has_value() ? **above : kIdentity, *local);
        else if (above != nullptr)
            world[n] = *above;
        owner[n] = node.slot ? n : node.parent != kNoNode ? owner[node.parent] : kNoNode;
        const std::optional<std::uint64_t> mesh = optionalUnsigned(json[n], "mesh", node.label);
        if (!mesh) continue;
        if (owner[n] == kNoNode) {
            failGltf(node.label + " has a mesh, and neither it nor a node above it names an entry slot "
                     "(\"... slot <n>\")");
        }
        meshes.read(node.label, world[n] ? &*world[n] : nullptr, *mesh, edits[editOf[owner[n]]]);
    }
    return EditPlan(std::move(edits), buffers.takeDecoded());
}

}  // namespace

BlockEdit EditPlan::edit(std::size_t which) const {
    const PlannedEdit& planned = edits_.at(which);
    BlockEdit edit;
    edit.slot = planned.slot;
    edit.nodeName = planned.nodeName;
    // Within the vertex budget, which a size_t holds.
    edit.vertices.reserve(static_cast<std::size_t>(planned.vertexCount));
    for (const VertexRun& run : planned.runs) {
        const Accessor& positions = run.positions;
        for (std::uint64_t v = 0; v < positions.count; ++v) {
            EditedVertex& vertex = edit.vertices.emplace_back();
            for (std::uint32_t c = 0; c < 3; ++c) vertex.position[c] = positions.raw(v, c);
            if (run.transform) vertex.position = transformedPosition(*run.transform, vertex.position);
            vertex.uv = kDefaultUv;
            if (run.uvs)
                for (std::uint32_t c = 0; c < 2; ++c) vertex.uv[c] = uvBits(*run.uvs, run.uvs->raw(v, c));
            vertex.colour = kDefaultColour;
            if (run.colours)
                for (std::uint32_t c = 0; c < run.colours->components; ++c)
                    vertex.colour[c] = colourByte(*run.colours, run.colours->raw(v, c));
        }
    }
    edit.primitives.reserve(planned.primitives.size());
    for (const PlannedPrimitive& primitive : planned.primitives) {
        EditedPrimitive& out = edit.primitives.emplace_back();
        out.where = primitive.where;
        out.materialId = primitive.materialId;
        // Within the index budget; every index was checked against its run when it was planned.
        out.indices.resize(static_cast<std::size_t>(primitive.indexCount));
        for (std::uint64_t i = 0; i < primitive.indexCount; ++i) {
            const std::uint32_t index = primitive.indices ? primitive.indices->raw(i, 0) : static_cast<std::uint32_t>(i);
            out.indices[static_cast<std::size_t>(i)] = primitive.runStart + index;
        }
    }
    return edit;
}

EditPlan planBlockEdits(std::span<const std::uint8_t> glb) {
    const GlbChunks chunks = readGlbContainer(glb);
    // Held while the edits are planned, and released with them planned.
    const nlohmann::json root = parseGltfJson(chunks.json);
    try {
        return planEdits(glb, root, chunks.bin);
    } catch (const nlohmann::json::exception& error) {
        // The members are read through checked helpers; this is a last guard.
        failGltf(std::string("JSON chunk: ") + error.what());
    }
}

std::vector<BlockEdit> readBlockEdits(std::span<const std::uint8_t> glb) {
    const EditPlan plan = planBlockEdits(glb);
    std::vector<BlockEdit> edits;
    edits.reserve(plan.edits().size());
    for (std::size_t e = 0; e < plan.edits().size(); ++e) edits.push_back(plan.edit(e));
    return edits;
}

}  // namespace bsp
