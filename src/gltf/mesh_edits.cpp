/*
 * Turns one glTF mesh into planned primitives and vertex runs of a PlannedEdit. For each
 * primitive, read checks the attribute accessors, resolves the material's name to an id, finds or
 * appends the vertex run and then checks the indices. Vertices are not copied here: a run keeps
 * its accessors and the node's transform. Both budgets are charged along the way, and the code
 * after each failGltf call relies on that call not returning.
 */
#include "gltf/mesh_edits.h"

#include <limits>
#include <map>
#include <tuple>

#include "gltf/attribute_conversion.h"
#include "gltf/gltf_json.h"
#include "gltf/gltf_layout.h"

namespace bsp {
namespace {

// Takes the place of an absent TEXCOORD_0 or COLOR_0 in the key of a run, so that a primitive
// without the attribute does not share a run with one that uses accessor 0 for it.
constexpr std::uint64_t kNoAccessor = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Adds to what `edit` already holds, so run starts continue from its vertexCount. The primitives
// before a failing one have already been added when the failure is found.
void MeshEditReader::read(const std::string& nodeLabel, const Matrix* transform, std::uint64_t meshIndex,
                          PlannedEdit& edit) {
    const std::string meshWhere = nodeLabel + ", mesh " + std::to_string(meshIndex);
    const nlohmann::json& mesh = arrayElement(root_, "meshes", meshIndex, "mesh", "of " + nodeLabel);
    const nlohmann::json& primitives = optionalArray(mesh, "primitives", meshWhere);
    // The start of each run of vertices this node has appended, by its accessors.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::uint32_t> runs;
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        const std::string where = meshWhere + ", primitive " + std::to_string(p);
        const nlohmann::json& primitive = primitives[p];
        if (!primitive.is_object()) failGltf(where + " is not an object");
        // A primitive without a mode counts as triangles, the glTF default.
        const std::uint64_t mode = optionalUnsigned(primitive, "mode", where).value_or(4);
        if (mode != 4) failGltf(where + ": mode " + std::to_string(mode) + " is not triangles (mode 4)");

        const nlohmann::json& attributes = requiredObject(primitive, "attributes", where);
        const std::optional<std::uint64_t> positionIndex = optionalUnsigned(attributes, "POSITION", where);
        if (!positionIndex) failGltf(where + " has no POSITION");
        const Accessor positions = buffers_.accessor(*positionIndex, "POSITION of " + where);
        if (positions.componentType != ComponentType::F32 || positions.components != 3)
            failGltf(where + ": " + accessorText("POSITION", positions) + " is not float VEC3");
        // Passing the POSITION count makes an attribute with another number of elements fail, so
        // one vertex number is valid in all accessors of a run.
        const std::optional<Accessor> uvs = attribute(attributes, "TEXCOORD_0", where, positions.count);
        if (uvs && (uvs->components != 2 || !isFloatOrNormalizedUnsigned(*uvs)))
            failGltf(where + ": " + accessorText("TEXCOORD_0", *uvs) + " is not VEC2 of float or normalized unsigned byte or short");
        const std::optional<Accessor> colours = attribute(attributes, "COLOR_0", where, positions.count);
        if (colours && (colours->components < 3 || !isFloatOrNormalizedUnsigned(*colours)))
            failGltf(where + ": " + accessorText("COLOR_0", *colours) + " is not VEC3 or VEC4 of float or normalized unsigned byte or short");

        // This reference stays valid to the end of the pass: appendVertices grows edit.runs, not
        // edit.primitives, and appendIndices gets only `out`.
        PlannedPrimitive& out = edit.primitives.emplace_back();
        out.where = where;
        out.materialId = materialId(primitive, where);

        // Primitives share a run only when all three accessors agree. With POSITION 0 and no
        // colours, two primitives that both use TEXCOORD_0 1 share one, while a third with
        // TEXCOORD_0 2 gets its own copy of the same positions.
        const auto key = std::make_tuple(positions.index, uvs ? uvs->index : kNoAccessor, colours ? colours->index : kNoAccessor);
        auto run = runs.find(key);
        // Vertices are appended, and charged to the budget, only when the key is new; a later
        // primitive with the same key just takes the stored start.
        if (run == runs.end()) run = runs.emplace(key, appendVertices(transform, edit, positions, uvs, colours, where)).first;
        out.runStart = run->second;
        appendIndices(primitive, positions, where, out);
    }
}

void MeshEditReader::appendIndices(const nlohmann::json& primitive, const Accessor& positions,
                                   const std::string& where, PlannedPrimitive& out) {
    const std::optional<std::uint64_t> indicesIndex = optionalUnsigned(primitive, "indices", where);
    // Without indices the vertices form triangles in their stored order, so their count must be a
    // multiple of three. It is charged as indices all the same, and out.indices is left as it was.
    if (!indicesIndex) {
        if (positions.count % 3 != 0)
            failGltf(where + ": " + std::to_string(positions.count) + " vertices without indices are not whole triangles");
        budget_.takeIndices(positions.count, where);
        out.indexCount = positions.count;
        return;
    }
    const Accessor indices = buffers_.accessor(*indicesIndex, "indices of " + where);
    if (indices.components != 1 || (indices.componentType != ComponentType::U8 &&
                                    indices.componentType != ComponentType::U16 &&
                                    indices.componentType != ComponentType::U32))
        failGltf(where + ": " + accessorText("indices", indices) + " is not SCALAR of unsigned byte, short or int");
    if (indices.count % 3 != 0)
        failGltf(where + ": " + std::to_string(indices.count) + " indices are not whole triangles");
    // Charged before the loop below reads the indices one by one.
    budget_.takeIndices(indices.count, where);
    for (std::uint64_t i = 0; i < indices.count; ++i) {
        // Indices count from the start of this primitive's own accessors, not from runStart. With
        // 4 positions, index 3 passes and index 4 fails.
        const std::uint32_t index = indices.raw(i, 0);
        if (index >= positions.count) {
            failGltf(where + ": index " + std::to_string(i) + " names vertex " + std::to_string(index) + " of " +
                     std::to_string(positions.count));
        }
    }
    out.indices = indices;
    out.indexCount = indices.count;
}

std::optional<Accessor> MeshEditReader::attribute(const nlohmann::json& attributes, const char* name,
                                                  const std::string& where, std::uint64_t count) {
    const std::optional<std::uint64_t> index = optionalUnsigned(attributes, name, where);
    if (!index) return std::nullopt;
    Accessor accessor = buffers_.accessor(*index, std::string(name) + " of " + where);
    if (accessor.count != count) {
        failGltf(where + ": " + accessorText(name, accessor) + " has " + std::to_string(accessor.count) +
                 " elements, POSITION has " + std::to_string(count));
    }
    return accessor;
}

std::uint16_t MeshEditReader::materialId(const nlohmann::json& primitive, const std::string& where) {
    const std::optional<std::uint64_t> index = optionalUnsigned(primitive, "material", where);
    if (!index) failGltf(where + " has no material (the materials are named \"material <id>\")");
    const std::string materialWhere = "material " + std::to_string(*index);
    const std::optional<std::string> name =
        optionalString(arrayElement(root_, "materials", *index, "material", "of " + where), "name", materialWhere);
    // The id comes from the name, not from the place in the materials array: materials[0] named
    // "material 7.001" gives 7. A missing name and a name that gives no id both fail below, with
    // different texts.
    const std::optional<std::uint16_t> id = name ? materialIdOfName(*name) : std::nullopt;
    if (!id) {
        failGltf(materialWhere + (name ? " (\"" + *name + "\")" : std::string(" (no name)")) + " of " + where +
                 " is not named \"material <id>\" with an id from 0 to 65535");
    }
    return *id;
}

std::uint32_t MeshEditReader::appendVertices(const Matrix* transform, PlannedEdit& edit, const Accessor& positions,
                                             const std::optional<Accessor>& uvs, const std::optional<Accessor>& colours,
                                             const std::string& where) {
    // The budget comes first because the cast below depends on it. The start of a run is the
    // vertex total before it: after a first run of 24 vertices, a second one of 10 starts at 24
    // and leaves the total at 34.
    budget_.takeVertices(positions.count, where);
    // Within the vertex budget, which 32 bits hold.
    const auto base = static_cast<std::uint32_t>(edit.vertexCount);
    VertexRun& run = edit.runs.emplace_back();
    run.positions = positions;
    run.uvs = uvs;
    run.colours = colours;
    // With no transform the run keeps the one a new VertexRun starts with.
    if (transform != nullptr) run.transform = *transform;
    edit.vertexCount += positions.count;
    return base;
}

}  // namespace bsp
