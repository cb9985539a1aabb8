/*
 * Turns the geometry blocks of a world into one .glb, built in a single growing buffer.
 * takeInventory hands decoded blocks to a callback, where appendMesh adds their arrays to the
 * buffer, at this stage only the BIN data, and records the offsets in a MeshLayout. Then gltfJson
 * describes those layouts, and frameGlb moves the data back to make room for the headers and JSON.
 * Blocks that cannot be written are listed with a reason instead of stopping the export. The loops
 * of gltfJson number views and accessors by the same order, so they must change together.
 */
#include "gltf/gltf_export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "gltf/json_writer.h"
#include "gltf/gltf_layout.h"
#include "inspect/world_inventory.h"
#include "support/byte_order.h"
#include "support/errors.h"

namespace bsp {
namespace {


constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kUnsignedByte = 5121;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kTriangles = 4;

// All exponent bits set means infinity or NaN. Neither can be written as a JSON number, which the
// position bounds need.
bool isFinite(std::uint32_t f32Bits) { return (f32Bits & 0x7F800000u) != 0x7F800000u; }

float f32(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Why a decoded block cannot go into the glTF, or nothing.
std::optional<std::string> unexportable(const PcGeometry& geometry) {
    // A mesh without primitives is not valid glTF, so this test and the next make sure that
    // appendMesh has at least one to write.
    if (geometry.indices.empty()) return "it has no triangles";
    if (std::none_of(geometry.materials.begin(), geometry.materials.end(),
                     [](const PcMaterialRecord& record) { return record.indexCount > 0; }))
        return "none of its materials has triangles";
    // Vertices that no triangle uses are tested too, since all of them are written and count
    // towards the bounds.
    for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
        const PcVertex& vertex = geometry.vertices[v];
        if (!std::all_of(vertex.position.begin(), vertex.position.end(), isFinite))
            return "vertex " + std::to_string(v) + " has a position that is not finite";
        if (!isFinite(vertex.uv[0]) || !isFinite(vertex.uv[1]))
            return "vertex " + std::to_string(v) + " has a texture coordinate that is not finite";
    }
    return std::nullopt;
}

struct PrimitiveLayout {
    std::uint16_t materialId = 0;
    std::uint64_t byteOffset = 0;  // inside the mesh's index view
    std::uint32_t indexCount = 0;
};

struct MeshLayout {
    std::string name;
    std::uint64_t vertexCount = 0;
    // Offsets from the start of the BIN data, not of the file, so they still hold after frameGlb
    // has moved that data.
    std::uint64_t positionsOffset = 0, uvsOffset = 0, coloursOffset = 0, indicesOffset = 0, indicesBytes = 0;
    int indexType = kUnsignedShort;
    std::array<float, 3> min{}, max{};
    std::vector<PrimitiveLayout> primitives;
};

// Lengthens the BIN chunk by `bytes` and gives the place of the new bytes.
std::uint8_t* extend(ByteBuffer& bin, std::uint64_t bytes) {
    const std::size_t old = bin.size();
    // The new bytes hold nothing defined until the caller fills them. Growing may move the buffer,
    // so pointers from an earlier call must not be used afterwards.
    bin.resizeUninitialized(old + static_cast<std::size_t>(bytes));
    return bin.data() + old;
}

// Rounds up: 6 gives 9 / 4 * 4 = 8, and 8 stays 8.
std::uint64_t paddedTo4(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

MeshLayout appendMesh(ByteBuffer& bin, const InventoryBlock& block, const PcGeometry& geometry) {
    MeshLayout mesh;
    mesh.name = blockNodeName(block.offset, block.slots.front());
    mesh.vertexCount = geometry.vertices.size();

    // Positions, texture coordinates and colours, one view each; every length is a multiple of 4.
    mesh.positionsOffset = bin.size();
    // Ten vertices at offset 100 put the texture coordinates at 220, the colours at 300 and the
    // indices at 340.
    mesh.uvsOffset = mesh.positionsOffset + 12 * mesh.vertexCount;
    mesh.coloursOffset = mesh.uvsOffset + 8 * mesh.vertexCount;
    std::uint8_t* position = extend(bin, 24 * mesh.vertexCount);
    std::uint8_t* uv = position + 12 * mesh.vertexCount;
    std::uint8_t* colour = uv + 8 * mesh.vertexCount;
    // Starts from a real vertex, as starting from zero would pull the origin into every box.
    mesh.min = mesh.max = {f32(geometry.vertices[0].position[0]), f32(geometry.vertices[0].position[1]),
                           f32(geometry.vertices[0].position[2])};
    for (const PcVertex& vertex : geometry.vertices) {
        for (std::size_t i = 0; i < 3; ++i) {
            storeU32(position + 4 * i, vertex.position[i]);
            const float value = f32(vertex.position[i]);
            mesh.min[i] = std::min(mesh.min[i], value);
            mesh.max[i] = std::max(mesh.max[i], value);
        }
        storeU32(uv, vertex.uv[0]);
        storeU32(uv + 4, vertex.uv[1]);
        const std::array<std::uint8_t, 4> rgba = gltfColourOfPc(vertex.colour);
        std::memcpy(colour, rgba.data(), rgba.size());
        position += 12;
        uv += 8;
        colour += 4;
    }

    // 0xFFFF is the primitive restart value of u16 indices.
    const bool wide = std::find(geometry.indices.begin(), geometry.indices.end(), 0xFFFF) != geometry.indices.end();
    // One index of 0xFFFF widens the whole mesh to u32, as its primitives share one view and one
    // index type.
    const std::uint64_t indexBytes = wide ? 4 : 2;
    mesh.indexType = wide ? kUnsignedInt : kUnsignedShort;
    // Summed over the records rather than taken from the index array, because only the records'
    // ranges are written, one after another.
    std::uint64_t indexCount = 0;
    for (const PcMaterialRecord& record : geometry.materials) indexCount += record.indexCount;
    mesh.indicesOffset = bin.size();
    mesh.indicesBytes = indexBytes * indexCount;
    std::uint8_t* const indices = extend(bin, paddedTo4(mesh.indicesBytes));
    std::uint8_t* index = indices;
    for (const PcMaterialRecord& record : geometry.materials) {
        // A glTF accessor needs at least one element, so an empty record gets no primitive.
        if (record.indexCount == 0) continue;
        // The offset counts from the start of the mesh's index view. With u16 records of 6 and 3
        // indices the primitives start at 0 and 12, and the 18 bytes are padded to 20.
        mesh.primitives.push_back({record.materialId, static_cast<std::uint64_t>(index - indices), record.indexCount});
        for (std::uint32_t i = record.firstIndex; i < std::uint32_t{record.firstIndex} + record.indexCount; ++i) {
            if (wide)
                storeU32(index, geometry.indices[i]);
            else
                storeU16(index, geometry.indices[i]);
            index += indexBytes;
        }
    }
    // extend leaves its bytes uninitialised, so the padding (2 bytes after an odd number of u16
    // indices, otherwise none) is cleared; without this the same world could give different files.
    std::memset(index, 0, static_cast<std::size_t>(paddedTo4(mesh.indicesBytes) - mesh.indicesBytes));
    return mesh;
}

void writeVec3(JsonWriter& json, const std::array<float, 3>& v) {
    // The f32's exact value as a double, in the shortest form that reads back as that double:
    // readers that parse numbers as doubles (the glTF validator does) get the very value.
    json.beginArray();
    for (const float value : v) json.number(static_cast<double>(value));
    json.endArray();
}

void writeBufferView(JsonWriter& json, std::uint64_t offset, std::uint64_t length, int target) {
    json.beginObject().key("buffer").integer(0).key("byteOffset").integer(offset);
    json.key("byteLength").integer(length).key("target").integer(target).endObject();
}

// An accessor's members up to its type; the caller adds what follows and closes the object.
void beginAccessor(JsonWriter& json, std::uint64_t view, std::uint64_t offset, int componentType,
                   std::uint64_t count, const char* type) {
    json.beginObject().key("bufferView").integer(view);
    // glTF takes a missing byteOffset as 0.
    if (offset != 0) json.key("byteOffset").integer(offset);
    json.key("componentType").integer(componentType).key("count").integer(count).key("type").string(type);
}

// Each mesh has four buffer views (positions, texture coordinates, colours, indices) and, in this
// order, the accessors of its positions, texture coordinates and colours, then one accessor of
// indices per primitive.
std::string gltfJson(const std::vector<MeshLayout>& meshes, std::uint64_t binBytes) {
    // Ids are collected first and numbered afterwards, so the numbers follow ascending id: 7, 3, 7
    // gives 3 the index 0 and 7 the index 1. The materials array is written from the same map,
    // hence in the same order.
    std::map<std::uint16_t, std::uint64_t> materialIndex;
    for (const MeshLayout& mesh : meshes)
        for (const PrimitiveLayout& primitive : mesh.primitives) materialIndex[primitive.materialId] = 0;
    std::uint64_t next = 0;
    for (auto& [id, index] : materialIndex) index = next++;
    std::vector<std::uint64_t> firstAccessor;
    std::uint64_t accessors = 0;
    for (const MeshLayout& mesh : meshes) {
        // Meshes of 2 and 1 primitives start at accessors 0 and 5, and the total is 9.
        firstAccessor.push_back(accessors);
        accessors += 3 + mesh.primitives.size();
    }

    JsonWriter json;
    json.beginObject();
    json.key("asset").beginObject().key("version").string("2.0").key("generator").string("bspconvert").endObject();
    json.key("scene").integer(0);
    json.key("scenes").beginArray().beginObject();
    // glTF does not allow these arrays to be empty, so without meshes the members are left out.
    if (!meshes.empty()) {
        json.key("nodes").beginArray();
        for (std::size_t m = 0; m < meshes.size(); ++m) json.integer(m);
        json.endArray();
    }
    json.endObject().endArray();
    if (!meshes.empty()) {
        json.key("nodes").beginArray();
        // Node m, mesh m and layout m share one number, which the scene's node list above relies
        // on too.
        for (std::size_t m = 0; m < meshes.size(); ++m)
            json.beginObject().key("name").string(meshes[m].name).key("mesh").integer(m).endObject();
        json.endArray();

        json.key("meshes").beginArray();
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            const MeshLayout& mesh = meshes[m];
            const std::uint64_t positions = firstAccessor[m];
            json.beginObject().key("name").string(mesh.name).key("primitives").beginArray();
            for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
                json.beginObject().key("attributes").beginObject();
                json.key("POSITION").integer(positions).key("TEXCOORD_0").integer(positions + 1);
                json.key("COLOR_0").integer(positions + 2).endObject();
                // Steps over the three attribute accessors; this must match the order in which the
                // accessors are written below.
                json.key("indices").integer(positions + 3 + p);
                json.key("material").integer(materialIndex.at(mesh.primitives[p].materialId));
                json.key("mode").integer(kTriangles).endObject();
            }
            json.endArray().endObject();
        }
        json.endArray();

        json.key("materials").beginArray();
        for (const auto& [id, index] : materialIndex) {
            json.beginObject().key("name").string(materialName(id));
            json.key("doubleSided").boolean(true).endObject();
        }
        json.endArray();

        json.key("accessors").beginArray();
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            const MeshLayout& mesh = meshes[m];
            // Four views per mesh, in the order of the bufferViews loop below.
            const std::uint64_t view = 4 * std::uint64_t{m};
            beginAccessor(json, view, 0, kFloat, mesh.vertexCount, "VEC3");
            // glTF requires min and max for positions; the other accessors go without.
            json.key("min");
            writeVec3(json, mesh.min);
            json.key("max");
            writeVec3(json, mesh.max);
            json.endObject();
            beginAccessor(json, view + 1, 0, kFloat, mesh.vertexCount, "VEC2");
            json.endObject();
            beginAccessor(json, view + 2, 0, kUnsignedByte, mesh.vertexCount, "VEC4");
            json.key("normalized").boolean(true).endObject();
            for (const PrimitiveLayout& primitive : mesh.primitives) {
                beginAccessor(json, view + 3, primitive.byteOffset, mesh.indexType, primitive.indexCount, "SCALAR");
                json.endObject();
            }
        }
        json.endArray();

        json.key("bufferViews").beginArray();
        for (const MeshLayout& mesh : meshes) {
            writeBufferView(json, mesh.positionsOffset, 12 * mesh.vertexCount, kArrayBuffer);
            writeBufferView(json, mesh.uvsOffset, 8 * mesh.vertexCount, kArrayBuffer);
            writeBufferView(json, mesh.coloursOffset, 4 * mesh.vertexCount, kArrayBuffer);
            // The stated length leaves out the padding after the indices.
            writeBufferView(json, mesh.indicesOffset, mesh.indicesBytes, kElementArrayBuffer);
        }
        json.endArray();

        json.key("buffers").beginArray().beginObject().key("byteLength").integer(binBytes).endObject().endArray();
    }
    json.endObject();
    return json.release();
}

// Puts the GLB header and the JSON chunk in front of the BIN chunk's data, in place.
void frameGlb(ByteBuffer& glb, std::string json) {
    while (json.size() % 4 != 0) json += ' ';
    // Each mesh adds a multiple of 4 bytes, so the BIN data, unlike the JSON, needs no padding
    // here.
    const std::uint64_t binBytes = glb.size();
    const std::uint64_t prefix =
        kGlbHeaderBytes + kGlbChunkHeaderBytes + json.size() + (binBytes > 0 ? kGlbChunkHeaderBytes : 0);
    const std::uint64_t total = prefix + binBytes;
    if (total > 0xFFFFFFFFu)
        throw ConvertError(ErrorKind::BadWorld, "the glTF file would be " + std::to_string(total) +
                                                    " bytes long, more than a .glb can hold (4 GiB)");
    // Below 4 GiB, so within a size_t of 32 bits (WebAssembly) too.
    glb.resizeUninitialized(static_cast<std::size_t>(total));
    std::uint8_t* p = glb.data();
    // The old and new places may overlap, hence memmove. It has to come before the header is
    // written, which would otherwise overwrite the start of the first mesh.
    std::memmove(p + prefix, p, static_cast<std::size_t>(binBytes));
    storeU32(p, kGlbMagic);
    storeU32(p + 4, kGlbVersion);
    storeU32(p + 8, static_cast<std::uint32_t>(total));
    storeU32(p + 12, static_cast<std::uint32_t>(json.size()));
    storeU32(p + 16, kGlbJsonChunk);
    std::memcpy(p + 20, json.data(), json.size());
    if (binBytes > 0) {
        // The BIN chunk's header fills the last 8 bytes of the prefix. With 100 bytes of JSON the
        // prefix is 12 + 8 + 100 + 8 = 128, so the length goes to 120 and the type to 124.
        storeU32(p + prefix - 8, static_cast<std::uint32_t>(binBytes));
        storeU32(p + prefix - 4, kGlbBinChunk);
    }
}

}  // namespace

GltfExport exportGltf(const MemoryStream& world) {
    GltfExport result;
    // Room for the BIN chunk of a world whose blocks do not overlap, so that the buffer does not
    // move while it grows: a PS2 vertex takes at least 12 bytes of the world and becomes 24 bytes
    // of attributes and at most 12 bytes of indices. Pages that are never written cost no memory.
    result.glb.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(3 * std::uint64_t{world.size()}, 0xFFFFFFFFu)));
    std::vector<MeshLayout> meshes;
    std::vector<std::pair<std::uint32_t, std::string>> leftOut;
    const auto leaveOut = [&](const InventoryBlock& block, const std::string& reason) {
        leftOut.emplace_back(block.offset, "block at offset " + hexOffset(block.offset) + " (entry slot " +
                                               std::to_string(block.slots.front()) + "): " + reason);
    };
    const WorldInventory inventory = takeInventory(world, [&](const InventoryBlock& block, const PcGeometry& geometry) {
        if (auto reason = unexportable(geometry)) {
            leaveOut(block, *reason);
            return;
        }
        meshes.push_back(appendMesh(result.glb, block, geometry));
        result.vertices += geometry.vertices.size();
        for (const PrimitiveLayout& primitive : meshes.back().primitives) result.triangles += primitive.indexCount / 3;
    });
    // Blocks that the inventory marks with an error join the list after those refused above, so it
    // is sorted by offset to bring the two into one order.
    for (const InventoryBlock& block : inventory.blocks)
        if (block.error) leaveOut(block, *block.error);
    std::stable_sort(leftOut.begin(), leftOut.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [offset, message] : leftOut) result.leftOut.push_back(std::move(message));
    result.meshes = meshes.size();
    // The JSON states the size of the BIN data alone, so it is built before frameGlb enlarges the
    // buffer.
    frameGlb(result.glb, gltfJson(meshes, result.glb.size()));
    return result;
}

}  // namespace bsp
