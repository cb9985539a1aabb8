/*
 * Builds GLB files in memory. The builder's array calls pass through view, which appends bytes to
 * the shared bin, and accessor, which describes them, while append grows the matching list in the
 * shared json and hands back the new entry's index. Later calls take those indices, so an array or
 * material has to be added before the primitive that uses it. Finally glb joins json and bin
 * through glbFile, which lays out header and chunks.
 */
#include "gltf/glb_fixtures.h"

#include <cstring>

#include "support/byte_order.h"

namespace bsp::test {

namespace {

std::size_t append(nlohmann::json& json, const char* key, nlohmann::json value) {
    if (!json.contains(key)) json[key] = nlohmann::json::array();
    json[key].push_back(std::move(value));
    return json[key].size() - 1;
}

// The pointer is taken after the resize, which may move the storage.
void pushU32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    storeU32(bytes.data() + bytes.size() - 4, value);
}

}  // namespace

Bytes glbFile(const std::string& json, const Bytes& bin) {
    std::string text = json;
    while (text.size() % 4 != 0) text += ' ';
    Bytes binChunk = bin;
    while (binChunk.size() % 4 != 0) binChunk.push_back(0);
    Bytes file;
    pushU32(file, fourCC("glTF"));
    pushU32(file, 2);
    pushU32(file, 0);  // the total length, below
    // The length counts the padding: 5 characters of JSON become 8, so 8 is stored and the whole
    // file is 12 + 8 + 8 = 28 bytes without a BIN chunk.
    pushU32(file, static_cast<std::uint32_t>(text.size()));
    pushU32(file, fourCC("JSON"));
    file.insert(file.end(), text.begin(), text.end());
    if (!binChunk.empty()) {
        pushU32(file, static_cast<std::uint32_t>(binChunk.size()));
        pushU32(file, fourCC("BIN\0"));
        file.insert(file.end(), binChunk.begin(), binChunk.end());
    }
    storeU32(file.data() + 8, static_cast<std::uint32_t>(file.size()));
    return file;
}

// Padding goes in before the offset is recorded, and byteLength leaves it out. After views of 36
// and 6 bytes, bin ends at 42 and the next view starts at 44.
std::size_t GlbBuilder::view(const Bytes& bytes, std::optional<std::uint32_t> stride) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (stride) view["byteStride"] = *stride;
    bin.insert(bin.end(), bytes.begin(), bytes.end());
    return append(json, "bufferViews", view);
}

// Nothing here compares count with the view's size, and an absent view leaves out the bufferView
// key altogether.
std::size_t GlbBuilder::accessor(std::optional<std::size_t> view, int componentType, const char* type,
                                 std::uint64_t count, bool normalized) {
    nlohmann::json accessor = {{"componentType", componentType}, {"type", type}, {"count", count}};
    if (view) accessor["bufferView"] = *view;
    if (normalized) accessor["normalized"] = true;
    return append(json, "accessors", accessor);
}

namespace {
// The type must be "SCALAR" or "VEC" and a digit; the digit at index 3 is the count, so "VEC3"
// gives 3.
std::uint64_t componentsOf(const std::string& type) { return type == "SCALAR" ? 1 : static_cast<std::uint64_t>(type[3] - '0'); }
}  // namespace

std::size_t GlbBuilder::floats(const std::vector<float>& values, const char* type) {
    std::vector<std::uint32_t> bits;
    for (const float value : values) {
        std::uint32_t b;
        std::memcpy(&b, &value, 4);
        bits.push_back(b);
    }
    return f32Bits(bits, type);
}

std::size_t GlbBuilder::f32Bits(const std::vector<std::uint32_t>& bits, const char* type) {
    return integers(kF32, bits, type);
}

// Values are narrowed to the component size, keeping their low bits, and packed without a stride.
// Twelve kU8 values as "VEC4" make 12 bytes and a count of 12 / 4 = 3.
std::size_t GlbBuilder::integers(int componentType, const std::vector<std::uint32_t>& values, const char* type,
                                 bool normalized) {
    const std::size_t size = componentType == kU8 ? 1 : componentType == kU16 ? 2 : 4;
    Bytes bytes(values.size() * size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (size == 1) bytes[i] = static_cast<std::uint8_t>(values[i]);
        else if (size == 2) storeU16(bytes.data() + 2 * i, static_cast<std::uint16_t>(values[i]));
        else storeU32(bytes.data() + 4 * i, values[i]);
    }
    return accessor(view(bytes), componentType, type, values.size() / componentsOf(type), normalized);
}

std::size_t GlbBuilder::material(std::uint16_t id) { return namedMaterial("material " + std::to_string(id)); }

std::size_t GlbBuilder::namedMaterial(const std::string& name) { return append(json, "materials", {{"name", name}}); }

nlohmann::json GlbBuilder::primitive(std::size_t positions, std::optional<std::size_t> indices, std::size_t material,
                                     std::optional<std::size_t> uvs, std::optional<std::size_t> colours) {
    nlohmann::json primitive = {{"attributes", {{"POSITION", positions}}}, {"material", material}};
    if (indices) primitive["indices"] = *indices;
    if (uvs) primitive["attributes"]["TEXCOORD_0"] = *uvs;
    if (colours) primitive["attributes"]["COLOR_0"] = *colours;
    return primitive;
}

std::size_t GlbBuilder::mesh(nlohmann::json primitives, std::optional<std::string> name) {
    nlohmann::json mesh = {{"primitives", std::move(primitives)}};
    if (name) mesh["name"] = *name;
    return append(json, "meshes", mesh);
}

std::size_t GlbBuilder::node(nlohmann::json node) { return append(json, "nodes", std::move(node)); }

Bytes GlbBuilder::glb() const {
    // Works on a copy, so the builder's own json never gains "buffers" and can still be extended
    // after this call.
    nlohmann::json file = json;
    if (!bin.empty()) file["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
    return glbFile(file.dump(), bin);
}

}  // namespace bsp::test
