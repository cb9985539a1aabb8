/*
 * Writes the geometry of a world's blocks as one binary glTF, with a mesh and a node for each
 * block that can be exported. takeInventory decodes the blocks one at a time, and the visitor
 * appends each one's vertices and indices to the output buffer and keeps a MeshLayout of where
 * they went. Once all blocks are in, the layouts become the JSON, and frameGlb shifts the binary
 * data back to put the headers and JSON in front. The offsets in the layouts count from the start
 * of the binary data, so this shift leaves them right. Blocks that fail are reported with a reason
 * instead of ending the export.
 */
#include "inspect/gltf_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "inspect/world_inventory.h"
#include "support/byte_order.h"
#include "support/errors.h"

namespace bsp {
namespace {

constexpr std::uint32_t kGlbMagic = fourCC("glTF");
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kGlbHeaderBytes = 12;
constexpr std::uint32_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kJsonChunk = fourCC("JSON");
constexpr std::uint32_t kBinChunk = 0x004E4942;  // "BIN\0"

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kUnsignedByte = 5121;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kTriangles = 4;

// An f32 whose exponent bits are all ones is an infinity or a NaN. 1.0 is 0x3F800000 and passes;
// 0x7F800000 is infinity and does not.
bool isFinite(std::uint32_t f32Bits) { return (f32Bits & 0x7F800000u) != 0x7F800000u; }

float f32(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Why a decoded block cannot go into the glTF, or nothing.
std::optional<std::string> unexportable(const PcGeometry& geometry) {
    if (geometry.indices.empty()) return "it has no triangles";
    // Indices that no material record uses would leave the mesh without primitives, and glTF
    // requires at least one.
    if (std::none_of(geometry.materials.begin(), geometry.materials.end(),
                     [](const PcMaterialRecord& record) { return record.indexCount > 0; }))
        return "none of its materials has triangles";
    // JSON has no way to write an infinity or a NaN, which the position bounds would need, and
    // glTF does not allow them in accessor data either.
    for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
        const PcVertex& vertex = geometry.vertices[v];
        if (!std::all_of(vertex.position.begin(), vertex.position.end(), isFinite))
            return "vertex " + std::to_string(v) + " has a position that is not finite";
        if (!isFinite(vertex.uv[0]) || !isFinite(vertex.uv[1]))
            return "vertex " + std::to_string(v) + " has a texture coordinate that is not finite";
    }
    return std::nullopt;
}

// One material's run of indices, which becomes one glTF primitive.
struct PrimitiveLayout {
    std::uint16_t materialId = 0;
    std::uint64_t byteOffset = 0;  // inside the mesh's index view
    std::uint32_t indexCount = 0;
};

// Where one block's data lies in the BIN chunk, with what the JSON must say about it. It holds no
// geometry, so the decoded block can be dropped once it is appended.
struct MeshLayout {
    std::string name;
    std::uint64_t vertexCount = 0;
    std::uint64_t positionsOffset = 0, uvsOffset = 0, coloursOffset = 0, indicesOffset = 0, indicesBytes = 0;
    int indexType = kUnsignedShort;
    std::array<float, 3> min{}, max{};
    std::vector<PrimitiveLayout> primitives;
};

// Lengthens the BIN chunk by `bytes` and gives the place of the new bytes.
std::uint8_t* extend(ByteBuffer& bin, std::uint64_t bytes) {
    // The pointer returned is good until the buffer next grows, since growing may move it. The new
    // bytes are uninitialised, so the caller has to write every one of them.
    const std::size_t old = bin.size();
    bin.resizeUninitialized(old + static_cast<std::size_t>(bytes));
    return bin.data() + old;
}

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8.
std::uint64_t paddedTo4(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// Takes a block that unexportable() let through and writes its attributes, then its indices. The
// vertices are written in full before the second extend(), which may move the buffer and leave the
// first pointers stale.
MeshLayout appendMesh(ByteBuffer& bin, const InventoryBlock& block, const PcGeometry& geometry) {
    MeshLayout mesh;
    mesh.name = "block " + hexOffset(block.offset) + " slot " + std::to_string(block.slots.front());
    mesh.vertexCount = geometry.vertices.size();

    // Positions, texture coordinates and colours, one view each; every length is a multiple of 4.
    mesh.positionsOffset = bin.size();
    // A position takes 12 bytes, a texture coordinate pair 8 and a colour 4. Ten vertices from
    // offset 0 put the coordinates at 120, the colours at 200 and the indices at 240.
    mesh.uvsOffset = mesh.positionsOffset + 12 * mesh.vertexCount;
    mesh.coloursOffset = mesh.uvsOffset + 8 * mesh.vertexCount;
    std::uint8_t* position = extend(bin, 24 * mesh.vertexCount);
    std::uint8_t* uv = position + 12 * mesh.vertexCount;
    std::uint8_t* colour = uv + 8 * mesh.vertexCount;
    // The bounds start from a real vertex, not from zero, which would stretch the box to the
    // origin for a mesh that lies away from it.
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
        // The PS2 byte order c0 c1 c2 c3.
        colour[0] = vertex.colour[2];
        colour[1] = vertex.colour[1];
        colour[2] = vertex.colour[0];
        colour[3] = vertex.colour[3];
        position += 12;
        uv += 8;
        colour += 4;
    }

    // 0xFFFF is the primitive restart value of u16 indices.
    const bool wide = std::find(geometry.indices.begin(), geometry.indices.end(), 0xFFFF) != geometry.indices.end();
    // One index of 0xFFFF widens the whole mesh to u32, because its primitives share one index
    // view and one component type.
    const std::uint64_t indexBytes = wide ? 4 : 2;
    mesh.indexType = wide ? kUnsignedInt : kUnsignedShort;
    std::uint64_t indexCount = 0;
    // Counted from the records, not from geometry.indices, because just the runs that a record
    // names are written.
    for (const PcMaterialRecord& record : geometry.materials) indexCount += record.indexCount;
    mesh.indicesOffset = bin.size();
    mesh.indicesBytes = indexBytes * indexCount;
    std::uint8_t* const indices = extend(bin, paddedTo4(mesh.indicesBytes));
    std::uint8_t* index = indices;
    for (const PcMaterialRecord& record : geometry.materials) {
        if (record.indexCount == 0) continue;
        // Runs are packed one after another. With u16 indices, records of 6 and 3 indices start at
        // bytes 0 and 12 and fill 18 bytes, which are padded to 20.
        mesh.primitives.push_back({record.materialId, static_cast<std::uint64_t>(index - indices), record.indexCount});
        for (std::uint32_t i = record.firstIndex; i < std::uint32_t{record.firstIndex} + record.indexCount; ++i) {
            if (wide)
                storeU32(index, geometry.indices[i]);
            else
                storeU16(index, geometry.indices[i]);
            index += indexBytes;
        }
    }
    // Clears the padding, which extend() left uninitialised. indicesBytes leaves it out, so the
    // index view ends at the last real index.
    std::memset(index, 0, paddedTo4(mesh.indicesBytes) - mesh.indicesBytes);
    return mesh;
}

// The glTF JSON, written by hand: the names are made here and need no escaping.
class JsonText {
public:
    JsonText& raw(const std::string& text) {
        text_ += text;
        return *this;
    }
    JsonText& number(std::uint64_t value) { return raw(std::to_string(value)); }
    // The f32's exact value as a double, in the shortest form that reads back as that double:
    // readers that parse numbers as doubles (the glTF validator does) get the very value.
    JsonText& number(float value) {
        // The shortest form of a double takes at most 24 characters, so the buffer is large enough
        // and the result needs no error check. The f32 nearest 0.1 comes out as
        // 0.10000000149011612.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
        return raw(std::string(buffer, result.ptr));
    }
    // A separator unless the text ends in an opening bracket.
    JsonText& comma() {
        // An empty text counts as a start too, so the first element of a list built on its own
        // gets no comma.
        if (!text_.empty() && text_.back() != '[' && text_.back() != '{') text_ += ',';
        return *this;
    }
    // Appends `other` and releases its memory.
    JsonText& take(JsonText& other) {
        text_ += other.text_;
        // Swapping with an empty string frees the storage, whereas clear() would normally keep the
        // capacity. This limits how much of the JSON is held twice.
        std::string().swap(other.text_);
        return *this;
    }
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Grows four JSON arrays side by side, because each mesh adds to all of them while the file needs
// each array in one piece. The two counters give the index of the next view and accessor, so each
// counter must go up exactly when an element is written.
struct JsonBuilder {
    std::uint64_t bufferViews = 0;
    std::uint64_t accessors = 0;

    std::uint64_t bufferView(std::uint64_t offset, std::uint64_t length, int target) {
        views.comma().raw("{\"buffer\":0,\"byteOffset\":").number(offset).raw(",\"byteLength\":").number(length);
        // An int goes through to_string because number() would be ambiguous between its integer
        // and float overloads.
        views.raw(",\"target\":").raw(std::to_string(target)).raw("}");
        return bufferViews++;
    }
    std::uint64_t accessor(std::uint64_t view, std::uint64_t offset, int componentType, std::uint64_t count,
                           const char* type, const std::string& extra = {}) {
        accessorsText.comma().raw("{\"bufferView\":").number(view);
        // A byteOffset of 0 is the glTF default and is left out.
        if (offset != 0) accessorsText.raw(",\"byteOffset\":").number(offset);
        accessorsText.raw(",\"componentType\":").raw(std::to_string(componentType)).raw(",\"count\":").number(count);
        accessorsText.raw(",\"type\":\"").raw(type).raw("\"").raw(extra).raw("}");
        return accessors++;
    }
    JsonText views, accessorsText, meshes, nodes;
};

std::string vec3(const std::array<float, 3>& v) {
    JsonText text;
    text.raw("[").number(v[0]).raw(",").number(v[1]).raw(",").number(v[2]).raw("]");
    return text.text();
}

std::string gltfJson(const std::vector<MeshLayout>& meshes, std::uint64_t binBytes) {
    // Material ids are shared across meshes: the same id in two blocks becomes one glTF material.
    // The map keeps the ids sorted, so ids 7, 2 and 7 give index 0 to 2 and index 1 to 7.
    std::map<std::uint16_t, std::uint64_t> materialIndex;
    for (const MeshLayout& mesh : meshes)
        for (const PrimitiveLayout& primitive : mesh.primitives) materialIndex[primitive.materialId] = 0;
    std::uint64_t next = 0;
    for (auto& [id, index] : materialIndex) index = next++;

    JsonBuilder b;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const MeshLayout& mesh = meshes[m];
        // glTF requires min and max on a POSITION accessor. They are printed from the same f32
        // values that were stored, so they match the data exactly.
        const auto positions = b.accessor(b.bufferView(mesh.positionsOffset, 12 * mesh.vertexCount, kArrayBuffer), 0,
                                          kFloat, mesh.vertexCount, "VEC3",
                                          ",\"min\":" + vec3(mesh.min) + ",\"max\":" + vec3(mesh.max));
        const auto uvs = b.accessor(b.bufferView(mesh.uvsOffset, 8 * mesh.vertexCount, kArrayBuffer), 0, kFloat,
                                    mesh.vertexCount, "VEC2");
        const auto colours = b.accessor(b.bufferView(mesh.coloursOffset, 4 * mesh.vertexCount, kArrayBuffer), 0,
                                        kUnsignedByte, mesh.vertexCount, "VEC4", ",\"normalized\":true");
        // The primitives of a mesh share this view, and each gets its own accessor at its byte
        // offset.
        const auto indexView = b.bufferView(mesh.indicesOffset, mesh.indicesBytes, kElementArrayBuffer);
        b.meshes.comma().raw("{\"name\":\"" + mesh.name + "\",\"primitives\":[");
        for (const PrimitiveLayout& primitive : mesh.primitives) {
            const auto indices =
                b.accessor(indexView, primitive.byteOffset, mesh.indexType, primitive.indexCount, "SCALAR");
            b.meshes.comma().raw("{\"attributes\":{\"POSITION\":").number(positions);
            b.meshes.raw(",\"TEXCOORD_0\":").number(uvs).raw(",\"COLOR_0\":").number(colours);
            b.meshes.raw("},\"indices\":").number(indices);
            b.meshes.raw(",\"material\":").number(materialIndex.at(primitive.materialId));
            b.meshes.raw(",\"mode\":").raw(std::to_string(kTriangles)).raw("}");
        }
        b.meshes.raw("]}");
        // Each mesh gets one node at the same index, so the scene below can list 0 up to the mesh
        // count as its nodes.
        b.nodes.comma().raw("{\"name\":\"" + mesh.name + "\",\"mesh\":").number(m).raw("}");
    }

    JsonText json;
    json.raw("{\"asset\":{\"version\":\"2.0\",\"generator\":\"bspconvert\"},\"scene\":0,\"scenes\":[{");
    // glTF does not allow empty arrays, so without meshes the arrays are left out and the scene
    // stays an empty object.
    if (!meshes.empty()) {
        json.raw("\"nodes\":[");
        for (std::size_t m = 0; m < meshes.size(); ++m) json.comma().number(m);
        json.raw("]");
    }
    json.raw("}]");
    if (!meshes.empty()) {
        json.raw(",\"nodes\":[").take(b.nodes).raw("]");
        json.raw(",\"meshes\":[").take(b.meshes).raw("]");
        json.raw(",\"materials\":[");
        // The map is walked in the order in which its indices were given out, so each material
        // lands at the index that the primitives use.
        for (const auto& [id, index] : materialIndex)
            json.comma().raw("{\"name\":\"material " + std::to_string(id) + "\",\"doubleSided\":true}");
        json.raw("]");
        json.raw(",\"accessors\":[").take(b.accessorsText).raw("]");
        json.raw(",\"bufferViews\":[").take(b.views).raw("]");
        json.raw(",\"buffers\":[{\"byteLength\":").number(binBytes).raw("}]");
    }
    json.raw("}");
    // text() returns a reference, so without the move the whole string would be copied.
    return std::move(json.text());
}

// Puts the GLB header and the JSON chunk in front of the BIN chunk's data, in place.
void frameGlb(ByteBuffer& glb, std::string json) {
    while (json.size() % 4 != 0) json += ' ';
    const std::uint64_t binBytes = glb.size();
    // With 100 bytes of JSON and 240 of BIN data this is 12 + 8 + 100 + 8 = 128, and the file is
    // 368 bytes long.
    const std::uint64_t prefix =
        kGlbHeaderBytes + kChunkHeaderBytes + json.size() + (binBytes > 0 ? kChunkHeaderBytes : 0);
    const std::uint64_t total = prefix + binBytes;
    // The header holds the length as a u32. Checking here, before the buffer grows, also keeps the
    // narrowing casts below exact.
    if (total > 0xFFFFFFFFu)
        throw ConvertError(ErrorKind::BadWorld, "the glTF file would be " + std::to_string(total) +
                                                    " bytes long, more than a .glb can hold (4 GiB)");
    glb.resizeUninitialized(total);
    std::uint8_t* p = glb.data();
    // Must come before any header is written, since the headers go where the data now starts. The
    // two ranges can overlap, hence memmove.
    std::memmove(p + prefix, p, binBytes);
    storeU32(p, kGlbMagic);
    storeU32(p + 4, kGlbVersion);
    storeU32(p + 8, static_cast<std::uint32_t>(total));
    storeU32(p + 12, static_cast<std::uint32_t>(json.size()));
    storeU32(p + 16, kJsonChunk);
    std::memcpy(p + 20, json.data(), json.size());
    // Without data there is no BIN chunk, and the prefix above has no room for its header.
    if (binBytes > 0) {
        storeU32(p + prefix - 8, static_cast<std::uint32_t>(binBytes));
        storeU32(p + prefix - 4, kBinChunk);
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
    // The geometry is valid just during the call, as the decoder reuses its buffers for the next
    // block. Blocks arrive by rising offset, so the meshes are in that order too.
    const WorldInventory inventory = takeInventory(world, [&](const InventoryBlock& block, const PcGeometry& geometry) {
        if (auto reason = unexportable(geometry)) {
            leaveOut(block, *reason);
            return;
        }
        meshes.push_back(appendMesh(result.glb, block, geometry));
        result.vertices += geometry.vertices.size();
        for (const PrimitiveLayout& primitive : meshes.back().primitives) result.triangles += primitive.indexCount / 3;
    });
    // Blocks that failed to decode never reached the visitor, so their reasons are collected here.
    for (const InventoryBlock& block : inventory.blocks)
        if (block.error) leaveOut(block, *block.error);
    // The visitor's refusals come before the decoding errors in the list; sorting by offset merges
    // the two.
    std::stable_sort(leftOut.begin(), leftOut.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [offset, message] : leftOut) result.leftOut.push_back(std::move(message));
    result.meshes = meshes.size();
    // The JSON is finished, with the length of the bare BIN data, before frameGlb changes the
    // buffer.
    frameGlb(result.glb, gltfJson(meshes, result.glb.size()));
    return result;
}

}  // namespace bsp
