#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The nodes of a glTF as the import reads them: each node's name and the entry slot it names
// (gltf_layout.h), its parent and its children. The roots are the nodes that no node has as a
// child (scenes are not read). A node with two parents, a child that does not exist, or a cycle of
// children fails with an InvalidGltf error that names the node.

namespace bsp {

inline constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();

struct GltfNode {
    // For reports: node "name", or node 7 when it has no name. A node without a name takes its
    // mesh's name, for this and for the slot.
    std::string label;
    std::optional<std::int32_t> slot;  // the entry slot that its name names
    std::string slotName;              // that name, as the file has it
    std::size_t parent = kNoNode;
    std::vector<std::size_t> children;  // in the file's order, each below the node count
};

struct NodeTree {
    std::vector<GltfNode> nodes;       // in the file's order
    std::vector<std::size_t> depthFirst;  // from the roots down, each node before its children
};

NodeTree readNodeTree(const nlohmann::json& root);

}  // namespace bsp
