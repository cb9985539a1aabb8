#include "gltf/block_edits.h"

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
std::vector<BlockEdit> readEdits(std::span<const std::uint8_t> glb, const nlohmann::json& root,
                                 std::optional<std::span<const std::uint8_t>> bin) {
    const NodeTree tree = readNodeTree(root);
    const std::vector<GltfNode>& nodes = tree.nodes;
    const nlohmann::json& json = optionalArray(root, "nodes", "the file");

    std::vector<BlockEdit> edits;
    std::vector<std::size_t> editOf(nodes.size(), 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!nodes[n].slot) continue;
        editOf[n] = edits.size();
        BlockEdit& edit = edits.emplace_back();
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
    return edits;
}

}  // namespace

std::vector<BlockEdit> readBlockEdits(std::span<const std::uint8_t> glb) {
    const GlbChunks chunks = readGlbContainer(glb);
    const nlohmann::json root = parseGltfJson(chunks.json);
    try {
        return readEdits(glb, root, chunks.bin);
    } catch (const nlohmann::json::exception& error) {
        // The members are read through checked helpers; this is a last guard.
        failGltf(std::string("JSON chunk: ") + error.what());
    }
}

}  // namespace bsp
