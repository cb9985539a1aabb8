#include "gltf/block_edits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "gltf/glb_container.h"
#include "gltf/gltf_accessors.h"
#include "gltf/gltf_json.h"

namespace bsp {

namespace {

using Json = nlohmann::json;
using Matrix = std::array<double, 16>;  // column-major, as glTF writes it

constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();
constexpr std::uint64_t kNoAccessor = std::numeric_limits<std::uint64_t>::max();
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The total work is bounded by the file's size: a file may give every vertex and index it holds
// to a few nodes, not to millions.
std::uint64_t vertexLimit(std::size_t fileBytes) { return (std::uint64_t{1} << 20) + fileBytes / 2; }
std::uint64_t indexLimit(std::size_t fileBytes) { return (std::uint64_t{1} << 22) + std::uint64_t{4} * fileBytes; }

// `name` without the suffix that editors give copies: a dot and digits at its end.
std::string_view withoutCopySuffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return name;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return name;
    return name.substr(0, dot);
}

// The decimal number that ends `text` after `prefix` (which starts `text` or follows a space),
// when it is at most `max`.
std::optional<std::uint32_t> trailingNumber(std::string_view text, std::string_view prefix, std::uint32_t max) {
    std::size_t digits = text.size();
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    if (digits == text.size() || digits < prefix.size() || text.substr(digits - prefix.size(), prefix.size()) != prefix)
        return std::nullopt;
    const std::size_t start = digits - prefix.size();
    if (start > 0 && text[start - 1] != ' ') return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = digits; i < text.size(); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix product{};
    for (std::size_t column = 0; column < 4; ++column)
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
    return product;
}

// The node's own transform, when it has one: a matrix, or translation * rotation * scale.
std::optional<Matrix> localTransform(const Json& node, const std::string& where) {
    const bool trs = member(node, "translation") || member(node, "rotation") || member(node, "scale");
    if (member(node, "matrix")) {
        if (trs) failGltf(where + " has both a matrix and a translation, rotation or scale");
        Matrix matrix{};
        numbers(node, "matrix", where, matrix.data(), 16);
        return matrix;
    }
    if (!trs) return std::nullopt;
    double t[3] = {0, 0, 0};
    double q[4] = {0, 0, 0, 1};  // x y z w
    double s[3] = {1, 1, 1};
    if (member(node, "translation")) numbers(node, "translation", where, t, 3);
    if (member(node, "rotation")) numbers(node, "rotation", where, q, 4);
    if (member(node, "scale")) numbers(node, "scale", where, s, 3);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double rotation[9] = {// column-major 3x3
                                1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix matrix{};
    for (std::size_t column = 0; column < 3; ++column)
        for (std::size_t row = 0; row < 3; ++row) matrix[column * 4 + row] = rotation[column * 3 + row] * s[column];
    matrix[12] = t[0];
    matrix[13] = t[1];
    matrix[14] = t[2];
    matrix[15] = 1;
    return matrix;
}

std::uint32_t transformed(const Matrix& m, const std::array<std::uint32_t, 3>& bits, std::size_t row) {
    const double x = std::bit_cast<float>(bits[0]), y = std::bit_cast<float>(bits[1]), z = std::bit_cast<float>(bits[2]);
    const double value = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

std::uint8_t colourByte(const Accessor& accessor, std::uint32_t raw) {
    switch (accessor.componentType) {
        case ComponentType::U8: return static_cast<std::uint8_t>(raw);
        case ComponentType::U16: return static_cast<std::uint8_t>((2 * raw + 257) / 514);  // round(raw * 255 / 65535)
        default: {
            const float value = std::bit_cast<float>(raw);
            if (!(value > 0)) return 0;  // and NaN
            if (value >= 1) return 255;
            return static_cast<std::uint8_t>(std::round(static_cast<double>(value) * 255.0));
        }
    }
}

std::uint32_t uvBits(const Accessor& accessor, std::uint32_t raw) {
    switch (accessor.componentType) {
        case ComponentType::U8: return std::bit_cast<std::uint32_t>(static_cast<float>(raw) / 255.0f);
        case ComponentType::U16: return std::bit_cast<std::uint32_t>(static_cast<float>(raw) / 65535.0f);
        default: return raw;
    }
}

std::string accessorText(const char* attribute, const Accessor& accessor) {
    return std::string(attribute) + " (accessor " + std::to_string(accessor.index) + ", " +
           elementTypeText(accessor.components) + " of " + componentTypeText(accessor.componentType) +
           (accessor.normalized ? ", normalized)" : ")");
}

struct Node {
    std::string label;  // node "name", or node 7 when it has none
    std::optional<std::int32_t> slot;
    std::string slotName;
    std::size_t parent = kNoNode;
    std::size_t owner = kNoNode;  // the node whose slot its geometry goes to
    bool transformed = false;       // the node or an ancestor has a transform
    Matrix world = kIdentity;
};

class EditReader {
public:
    EditReader(std::span<const std::uint8_t> glb, const Json& root, std::optional<std::span<const std::uint8_t>> bin)
        : root_(root), buffers_(root, bin), vertexLimit_(vertexLimit(glb.size())), indexLimit_(indexLimit(glb.size())),
          fileBytes_(glb.size()) {}

    std::vector<BlockEdit> read() {
        const Json& nodes = optionalArray(root_, "nodes", "the file");
        std::vector<Node> info(nodes.size());
        readNamesAndParents(info);
        const std::vector<std::size_t> order = depthFirstOrder(info);

        std::vector<BlockEdit> edits;
        std::vector<std::size_t> editOf(info.size(), 0);
        for (std::size_t n = 0; n < info.size(); ++n) {
            if (!info[n].slot) continue;
            editOf[n] = edits.size();
            BlockEdit& edit = edits.emplace_back();
            edit.slot = *info[n].slot;
            edit.nodeName = info[n].slotName;
        }
        for (const std::size_t n : order) {
            Node& node = info[n];
            const Json& json = nodes[n];
            const std::optional<Matrix> local = localTransform(json, node.label);
            const Node* parent = node.parent == kNoNode ? nullptr : &info[node.parent];
            node.transformed = local.has_value() || (parent && parent->transformed);
            if (node.transformed) {
                const Matrix& above = parent ? parent->world : kIdentity;
                node.world = local ? multiply(above, *local) : above;
            }
            node.owner = node.slot ? n : parent ? parent->owner : kNoNode;
            const std::optional<std::uint64_t> mesh = optionalUnsigned(json, "mesh", node.label);
            if (!mesh) continue;
            if (node.owner == kNoNode) {
                failGltf(node.label + " has a mesh, and neither it nor a node above it names an entry slot "
                         "(\"... slot <n>\")");
            }
            readMesh(node, *mesh, edits[editOf[node.owner]]);
        }
        return edits;
    }

private:
    void readNamesAndParents(std::vector<Node>& info) {
        const Json& nodes = optionalArray(root_, "nodes", "the file");
        for (std::size_t n = 0; n < info.size(); ++n) {
            const Json& node = arrayElement(root_, "nodes", n, "node");
            std::optional<std::string> name = optionalString(node, "name", "node " + std::to_string(n));
            if (!name) {
                if (const std::optional<std::uint64_t> mesh = optionalUnsigned(node, "mesh", "node " + std::to_string(n)))
                    name = optionalString(arrayElement(root_, "meshes", *mesh, "mesh", "of node " + std::to_string(n)), "name",
                                          "mesh " + std::to_string(*mesh));
            }
            info[n].label = name ? "node \"" + *name + "\"" : "node " + std::to_string(n);
            if (name) {
                if (const auto slot = trailingNumber(withoutCopySuffix(*name), "slot ",
                                                     std::numeric_limits<std::int32_t>::max())) {
                    info[n].slot = static_cast<std::int32_t>(*slot);
                    info[n].slotName = *name;
                }
            }
        }
        for (std::size_t n = 0; n < info.size(); ++n) {
            for (const Json& child : optionalArray(nodes[n], "children", info[n].label)) {
                const std::uint64_t index = wholeChild(child, info[n].label);
                if (index >= info.size()) {
                    failGltf(info[n].label + ": child " + std::to_string(index) + " does not exist (the file has " +
                             std::to_string(info.size()) + " nodes)");
                }
                Node& childNode = info[static_cast<std::size_t>(index)];
                if (childNode.parent != kNoNode) {
                    failGltf(childNode.label + " (node " + std::to_string(index) + ") is a child of both " +
                             info[childNode.parent].label + " and " + info[n].label);
                }
                childNode.parent = n;
            }
        }
    }

    static std::uint64_t wholeChild(const Json& child, const std::string& where) {
        return unsignedValue(child, where + ": an element of \"children\"");
    }

    // The nodes from the roots (those that are no node's child) down, each before its children.
    std::vector<std::size_t> depthFirstOrder(const std::vector<Node>& info) {
        const Json& nodes = optionalArray(root_, "nodes", "the file");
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
                const Json& children = optionalArray(nodes[n], "children", info[n].label);
                for (auto child = children.rbegin(); child != children.rend(); ++child)
                    // Below the node count: readNamesAndParents has checked every child.
                    stack.push_back(static_cast<std::size_t>(wholeChild(*child, info[n].label)));
            }
        }
        if (order.size() != info.size()) {
            // A node that no root reaches has a parent at every step up: it is on a cycle.
            std::vector<bool> reached(info.size(), false);
            for (const std::size_t n : order) reached[n] = true;
            const auto unreached = std::find(reached.begin(), reached.end(), false);
            const auto n = static_cast<std::size_t>(unreached - reached.begin());
            failGltf(info[n].label + " is on a cycle of children (it is below itself)");
        }
        return order;
    }

    void readMesh(const Node& node, std::uint64_t meshIndex, BlockEdit& edit) {
        const std::string meshWhere = node.label + ", mesh " + std::to_string(meshIndex);
        const Json& mesh = arrayElement(root_, "meshes", meshIndex, "mesh", "of " + node.label);
        const Json& primitives = optionalArray(mesh, "primitives", meshWhere);
        // The start of each run of vertices this node has appended, by its accessors.
        std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::uint32_t> runs;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const std::string where = meshWhere + ", primitive " + std::to_string(p);
            const Json& primitive = primitives[p];
            if (!primitive.is_object()) failGltf(where + " is not an object");
            const std::uint64_t mode = optionalUnsigned(primitive, "mode", where).value_or(4);
            if (mode != 4) failGltf(where + ": mode " + std::to_string(mode) + " is not triangles (mode 4)");

            const Json& attributes = requiredObject(primitive, "attributes", where);
            const std::optional<std::uint64_t> positionIndex = optionalUnsigned(attributes, "POSITION", where);
            if (!positionIndex) failGltf(where + " has no POSITION");
            const Accessor positions = buffers_.accessor(*positionIndex, "POSITION of " + where);
            if (positions.componentType != ComponentType::F32 || positions.components != 3)
                failGltf(where + ": " + accessorText("POSITION", positions) + " is not float VEC3");
            const std::optional<Accessor> uvs = attribute(attributes, "TEXCOORD_0", where, positions.count);
            if (uvs && (uvs->components != 2 || !readable(*uvs)))
                failGltf(where + ": " + accessorText("TEXCOORD_0", *uvs) + " is not VEC2 of float or normalized unsigned byte or short");
            const std::optional<Accessor> colours = attribute(attributes, "COLOR_0", where, positions.count);
            if (colours && (colours->components < 3 || !readable(*colours)))
                failGltf(where + ": " + accessorText("COLOR_0", *colours) + " is not VEC3 or VEC4 of float or normalized unsigned byte or short");

            EditedPrimitive& out = edit.primitives.emplace_back();
            out.where = where;
            out.materialId = materialId(primitive, where);

            const auto key = std::make_tuple(positions.index, uvs ? uvs->index : kNoAccessor, colours ? colours->index : kNoAccessor);
            auto run = runs.find(key);
            if (run == runs.end()) run = runs.emplace(key, appendVertices(node, edit, positions, uvs, colours, where)).first;
            const std::uint32_t base = run->second;

            const std::optional<std::uint64_t> indicesIndex = optionalUnsigned(primitive, "indices", where);
            if (!indicesIndex) {
                if (positions.count % 3 != 0)
                    failGltf(where + ": " + std::to_string(positions.count) + " vertices without indices are not whole triangles");
                reserveIndices(positions.count, where);
                for (std::uint64_t v = 0; v < positions.count; ++v) out.indices.push_back(base + static_cast<std::uint32_t>(v));
                continue;
            }
            const Accessor indices = buffers_.accessor(*indicesIndex, "indices of " + where);
            if (indices.components != 1 || (indices.componentType != ComponentType::U8 &&
                                            indices.componentType != ComponentType::U16 &&
                                            indices.componentType != ComponentType::U32))
                failGltf(where + ": " + accessorText("indices", indices) + " is not SCALAR of unsigned byte, short or int");
            if (indices.count % 3 != 0)
                failGltf(where + ": " + std::to_string(indices.count) + " indices are not whole triangles");
            reserveIndices(indices.count, where);
            for (std::uint64_t i = 0; i < indices.count; ++i) {
                const std::uint32_t index = indices.raw(i, 0);
                if (index >= positions.count) {
                    failGltf(where + ": index " + std::to_string(i) + " names vertex " + std::to_string(index) + " of " +
                             std::to_string(positions.count));
                }
                out.indices.push_back(base + index);
            }
        }
    }

    std::optional<Accessor> attribute(const Json& attributes, const char* name, const std::string& where, std::uint64_t count) {
        const std::optional<std::uint64_t> index = optionalUnsigned(attributes, name, where);
        if (!index) return std::nullopt;
        Accessor accessor = buffers_.accessor(*index, std::string(name) + " of " + where);
        if (accessor.count != count) {
            failGltf(where + ": " + accessorText(name, accessor) + " has " + std::to_string(accessor.count) +
                     " elements, POSITION has " + std::to_string(count));
        }
        return accessor;
    }

    // Float, or an unsigned byte or short read as a fraction of its largest value.
    static bool readable(const Accessor& accessor) {
        return accessor.componentType == ComponentType::F32 ||
               (accessor.normalized && (accessor.componentType == ComponentType::U8 || accessor.componentType == ComponentType::U16));
    }

    std::uint16_t materialId(const Json& primitive, const std::string& where) {
        const std::optional<std::uint64_t> index = optionalUnsigned(primitive, "material", where);
        if (!index) failGltf(where + " has no material (the materials are named \"material <id>\")");
        const std::string materialWhere = "material " + std::to_string(*index);
        const std::optional<std::string> name = optionalString(arrayElement(root_, "materials", *index, "material", "of " + where), "name", materialWhere);
        // Exactly "material " and the id, after the suffix of a copy.
        const std::string_view text = name ? withoutCopySuffix(*name) : std::string_view();
        const std::optional<std::uint32_t> id = trailingNumber(text, "material ", 65535);
        if (!id || text.rfind("material ", 0) != 0 || text.find_first_not_of("0123456789", 9) != std::string_view::npos) {
            failGltf(materialWhere + (name ? " (\"" + *name + "\")" : std::string(" (no name)")) + " of " + where +
                     " is not named \"material <id>\" with an id from 0 to 65535");
        }
        return static_cast<std::uint16_t>(*id);
    }

    std::uint32_t appendVertices(const Node& node, BlockEdit& edit, const Accessor& positions,
                                 const std::optional<Accessor>& uvs, const std::optional<Accessor>& colours,
                                 const std::string& where) {
        if (positions.count > vertexLimit_ - vertices_) {
            failGltf(where + ": its " + std::to_string(positions.count) + " vertices would take the edits past " +
                     std::to_string(vertexLimit_) + " vertices, the most a file of " + std::to_string(fileBytes_) +
                     " bytes may give");
        }
        vertices_ += positions.count;
        const auto base = static_cast<std::uint32_t>(edit.vertices.size());
        // Within the vertex limit, which a size_t holds.
        edit.vertices.reserve(edit.vertices.size() + static_cast<std::size_t>(positions.count));
        for (std::uint64_t v = 0; v < positions.count; ++v) {
            EditedVertex& vertex = edit.vertices.emplace_back();
            for (std::uint32_t c = 0; c < 3; ++c) vertex.position[c] = positions.raw(v, c);
            if (node.transformed) {
                const std::array<std::uint32_t, 3> bits = vertex.position;
                for (std::size_t c = 0; c < 3; ++c) vertex.position[c] = transformed(node.world, bits, c);
            }
            vertex.uv = kDefaultUv;
            if (uvs)
                for (std::uint32_t c = 0; c < 2; ++c) vertex.uv[c] = uvBits(*uvs, uvs->raw(v, c));
            vertex.colour = kDefaultColour;
            if (colours)
                for (std::uint32_t c = 0; c < colours->components; ++c) vertex.colour[c] = colourByte(*colours, colours->raw(v, c));
        }
        return base;
    }

    void reserveIndices(std::uint64_t count, const std::string& where) {
        if (count > indexLimit_ - indices_) {
            failGltf(where + ": its " + std::to_string(count) + " indices would take the edits past " +
                     std::to_string(indexLimit_) + " indices, the most a file of " + std::to_string(fileBytes_) +
                     " bytes may give");
        }
        indices_ += count;
    }

    const Json& root_;
    GltfBuffers buffers_;
    const std::uint64_t vertexLimit_;
    const std::uint64_t indexLimit_;
    const std::uint64_t fileBytes_;
    std::uint64_t vertices_ = 0;
    std::uint64_t indices_ = 0;
};

}  // namespace

std::vector<BlockEdit> readBlockEdits(std::span<const std::uint8_t> glb) {
    const GlbChunks chunks = readGlbContainer(glb);
    const Json root = parseGltfJson(chunks.json);
    try {
        return EditReader(glb, root, chunks.bin).read();
    } catch (const nlohmann::json::exception& error) {
        // The members are read through checked helpers; this is a last guard.
        failGltf(std::string("JSON chunk: ") + error.what());
    }
}

}  // namespace bsp
