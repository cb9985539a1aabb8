/*
 * Turns the node array of a glTF into a checked forest and an order in which to walk it. One pass
 * gives each node its label and slot, and a second links parents to children and refuses a second
 * parent. The walk relies on that single parent: it needs no record of visited nodes, and a cycle
 * shows up as nodes that no root reaches.
 */
#include "gltf/node_tree.h"

#include <algorithm>

#include "gltf/gltf_json.h"
#include "gltf/gltf_layout.h"

namespace bsp {
namespace {

// Every node's name and slot, then its children, read once and checked.
void readNamesAndChildren(const nlohmann::json& root, std::vector<GltfNode>& info) {
    for (std::size_t n = 0; n < info.size(); ++n) {
        const nlohmann::json& node = arrayElement(root, "nodes", n, "node");
        const std::string plain = "node " + std::to_string(n);
        std::optional<std::string> name = optionalString(node, "name", plain);
        if (!name) {
            // The mesh's name stands in just when the node has none; if that is missing too, the
            // label stays the plain number and there is no slot.
            if (const std::optional<std::uint64_t> mesh = optionalUnsigned(node, "mesh", plain))
                name = optionalString(arrayElement(root, "meshes", *mesh, "mesh", "of " + plain), "name",
                                      "mesh " + std::to_string(*mesh));
        }
        info[n].label = name ? "node \"" + *name + "\"" : plain;
        if (name) {
            if (const std::optional<std::int32_t> slot = slotOfName(*name)) {
                info[n].slot = *slot;
                info[n].slotName = *name;
            }
        }
    }
    const nlohmann::json& nodes = optionalArray(root, "nodes", "the file");
    // A separate pass, because an error here may name a child further down the array, whose label
    // must exist by then.
    for (std::size_t n = 0; n < info.size(); ++n) {
        for (const nlohmann::json& child : optionalArray(nodes[n], "children", info[n].label)) {
            const std::uint64_t index = unsignedValue(child, info[n].label + ": an element of \"children\"");
            if (index >= info.size()) {
                failGltf(info[n].label + ": child " + std::to_string(index) + " does not exist (the file has " +
                         std::to_string(info.size()) + " nodes)");
            }
            GltfNode& childNode = info[static_cast<std::size_t>(index)];
            // This also catches a child that the same node lists twice.
            if (childNode.parent != kNoNode) {
                failGltf(childNode.label + " (node " + std::to_string(index) + ") is a child of both " +
                         info[childNode.parent].label + " and " + info[n].label);
            }
            childNode.parent = n;
            info[n].children.push_back(static_cast<std::size_t>(index));
        }
    }
}

// The nodes from the roots down, each before its children.
std::vector<std::size_t> depthFirstOrder(const std::vector<GltfNode>& info) {
    std::vector<std::size_t> order;
    order.reserve(info.size());
    std::vector<std::size_t> stack;
    for (std::size_t root = 0; root < info.size(); ++root) {
        if (info[root].parent != kNoNode) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            const std::size_t n = stack.back();
            stack.pop_back();
            order.push_back(n);
            // Pushed in reverse so that the first child is popped first: a root 0 with children 1
            // and 2 gives the order 0, 1, 2.
            stack.insert(stack.end(), info[n].children.rbegin(), info[n].children.rend());
        }
    }
    // No node enters the order twice, so a shorter order means that some node was not reached.
    if (order.size() != info.size()) {
        // A node that no root reaches has a parent at every step up: it is on a cycle.
        std::vector<bool> reached(info.size(), false);
        for (const std::size_t n : order) reached[n] = true;
        const auto n = static_cast<std::size_t>(std::find(reached.begin(), reached.end(), false) - reached.begin());
        failGltf(info[n].label + " is on a cycle of children (it is below itself)");
    }
    return order;
}

}  // namespace

NodeTree readNodeTree(const nlohmann::json& root) {
    NodeTree tree;
    // Sized first, because both steps below take the node count from this vector.
    tree.nodes.resize(optionalArray(root, "nodes", "the file").size());
    readNamesAndChildren(root, tree.nodes);
    tree.depthFirst = depthFirstOrder(tree.nodes);
    return tree;
}

}  // namespace bsp
