// Writes the seed corpora of the fuzz targets: small worlds with PS2 blocks (plain and in the
// container), PS2 blocks on their own, and .glb files as the glTF export writes them and as other
// tools may (a node tree with transforms, other accessor types, an embedded buffer).
//   make_fuzz_seeds <corpus root>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gltf/gltf_export.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "platform/file_io.h"
#include "world/world_conversion.h"
#include "support/memory_stream.h"
#include "worldgen/container_file.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"
#include "worldgen/world_builder.h"

namespace {

void save(const std::filesystem::path& path, std::vector<std::uint8_t> bytes, bool container) {
    if (container) bytes = bsp::worldgen::containerOf(bytes);
    bsp::writeFileReplacing(path.string(), bytes);
}

// The world as the converter writes it (before compression): PC blocks in place of PS2 ones. A
// world that the converter refuses stays as it is.
std::vector<std::uint8_t> converted(const std::vector<std::uint8_t>& world) {
    bsp::MemoryStream stream(world);
    bsp::SectionMesh mesh;
    try {
        bsp::convertWorld(stream, mesh);
    } catch (const bsp::ConvertError&) {
        return world;
    }
    return std::vector<std::uint8_t>(stream.bytes().begin(), stream.bytes().end());
}

// Worlds of three PS2 blocks whose last in slot order cannot be converted, lying behind the others
// or in front of them; and the same world with a damaged entry count.
std::vector<std::vector<std::uint8_t>> worldsWithABadBlock() {
    std::vector<std::vector<std::uint8_t>> worlds;
    for (const bool badInFront : {false, true}) {
        bsp::worldgen::Ps2BlockSpec good;
        good.materials.resize(1);
        good.materials[0].packets = {bsp::worldgen::makeStripPacket(9, 1), bsp::worldgen::makeStripPacket(5, 2)};
        bsp::worldgen::Ps2BlockSpec bad = good;
        bad.materials[0].packets[1].countOverride = badInFront ? 4000 : -3;
        bsp::worldgen::GeneratedWorld image;
        std::uint32_t badBase = 0;
        if (badInFront) badBase = image.append(bsp::worldgen::buildPs2Block(bad));
        const std::uint32_t first = image.append(bsp::worldgen::buildPs2Block(good));
        const std::uint32_t second = image.append(bsp::worldgen::buildPs2Block(good));
        if (!badInFront) badBase = image.append(bsp::worldgen::buildPs2Block(bad));
        const std::uint32_t slots[] = {image.appendRecord(first), image.appendRecord(second), image.appendRecord(badBase)};
        image.appendTable(slots);
        worlds.push_back(image.bytes);
    }
    bsp::worldgen::GeneratedWorld damaged;
    damaged.bytes = worlds.front();
    bsp::WorldHeader header = damaged.header();
    header.entryCount = 0x7FFFFFF0;
    damaged.setHeader(header);
    worlds.push_back(damaged.bytes);
    return worlds;
}

// A .glb of `json` and, when not empty, the BIN chunk `bin`: each chunk padded to 4 bytes, the JSON
// with spaces, the buffer with zeros.
std::vector<std::uint8_t> glbOf(std::string json, std::vector<std::uint8_t> bin) {
    while (json.size() % 4 != 0) json.push_back(' ');
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::vector<std::uint8_t> glb(12);
    const auto chunk = [&glb](std::uint32_t type, const std::uint8_t* data, std::size_t size) {
        const std::size_t at = glb.size();
        glb.resize(at + 8);
        bsp::storeU32(glb.data() + at, static_cast<std::uint32_t>(size));
        bsp::storeU32(glb.data() + at + 4, type);
        glb.insert(glb.end(), data, data + size);
    };
    chunk(bsp::fourCC("JSON"), reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    if (!bin.empty()) chunk(bsp::fourCC("BIN\0"), bin.data(), bin.size());
    bsp::storeU32(glb.data(), bsp::fourCC("glTF"));
    bsp::storeU32(glb.data() + 4, 2);
    bsp::storeU32(glb.data() + 8, static_cast<std::uint32_t>(glb.size()));
    return glb;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= bytes[i + 2];
        text.push_back(digits[(group >> 18) & 63]);
        text.push_back(digits[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? digits[group & 63] : '=');
    }
    return text;
}

void appendF32(std::vector<std::uint8_t>& bytes, std::initializer_list<float> values) {
    for (const float value : values) {
        bytes.resize(bytes.size() + 4);
        bsp::storeU32(bytes.data() + bytes.size() - 4, bsp::worldgen::f32Bits(value));
    }
}

// A .glb as an editor may write one: a slot's node turned, moved and scaled, with a child without
// a slot (with a matrix) whose geometry joins its block; a copy's ".001" suffix on a node without
// geometry (which empties its block); a node without a name whose mesh's name names the slot;
// indices of u8 and u32 and none; TEXCOORD_0 absent; COLOR_0 as normalised u16; a second buffer
// in a data: URI. `extrasDepth` nests arrays that deep in the asset's extras.
std::vector<std::uint8_t> editedGlb(int extrasDepth) {
    std::vector<std::uint8_t> bin;
    appendF32(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});  // 0: POSITION, 4 x VEC3
    appendF32(bin, {0, 0, 1, 0, 0, 1, 1, 1});              // 48: TEXCOORD_0, 4 x VEC2
    for (int vertex = 0; vertex < 4; ++vertex)              // 80: COLOR_0, 4 x u16 VEC4
        for (int channel = 0; channel < 4; ++channel) {
            bin.resize(bin.size() + 2);
            bsp::storeU16(bin.data() + bin.size() - 2, static_cast<std::uint16_t>(0x4000 * channel + 0x1111 * vertex));
        }
    for (const int index : {0, 1, 2, 2, 1, 3}) bin.push_back(static_cast<std::uint8_t>(index));  // 112: u8 indices
    bin.resize(120);
    for (const std::uint32_t index : {0u, 2u, 1u}) {  // 120: u32 indices
        bin.resize(bin.size() + 4);
        bsp::storeU32(bin.data() + bin.size() - 4, index);
    }
    std::vector<std::uint8_t> embedded;
    appendF32(embedded, {0, 0, 1, 1, 0, 1, 0, 1, 1});  // 3 x VEC3
    std::string extras;
    for (int i = 0; i < extrasDepth; ++i) extras += '[';
    for (int i = 0; i < extrasDepth; ++i) extras += ']';
    const std::string json =
        R"({"asset":{"version":"2.0","generator":"make_fuzz_seeds")" +
        (extrasDepth > 0 ? ",\"extras\":" + extras : std::string()) + R"(},)"
        R"("scene":0,"scenes":[{"nodes":[0,2,3]}],)"
        R"("nodes":[{"name":"block 0x40 slot 0","mesh":0,"translation":[1,2,3],)"
        R"("rotation":[0,0,0.7071068,0.7071068],"scale":[2,2,2],"children":[1]},)"
        R"({"name":"detail","mesh":1,"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1]},)"
        R"({"name":"block 0x80 slot 1.001"},{"mesh":2}],)"
        R"("meshes":[{"name":"block 0x40 slot 0","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1,"COLOR_0":2},"indices":3,"material":0}]},)"
        R"({"primitives":[{"attributes":{"POSITION":4},"mode":4,"material":1}]},)"
        R"({"name":"block 0xc0 slot 2","primitives":[{"attributes":{"POSITION":0},"indices":5,"material":1}]}],)"
        R"("materials":[{"name":"material 0"},{"name":"material 7"}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
        R"({"bufferView":2,"componentType":5123,"normalized":true,"count":4,"type":"VEC4"},)"
        R"({"bufferView":3,"componentType":5121,"count":6,"type":"SCALAR"},)"
        R"({"bufferView":5,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,1],"max":[1,1,1]},)"
        R"({"bufferView":4,"componentType":5125,"count":3,"type":"SCALAR"}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},)"
        R"({"buffer":0,"byteOffset":80,"byteLength":32},{"buffer":0,"byteOffset":112,"byteLength":6},)"
        R"({"buffer":0,"byteOffset":120,"byteLength":12},{"buffer":1,"byteOffset":0,"byteLength":36}],)"
        R"("buffers":[{"byteLength":132},{"byteLength":36,"uri":"data:application/octet-stream;base64,)" +
        base64(embedded) + R"("}]})";
    return glbOf(json, bin);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char* dir : {"convert_world", "container", "ps2_block", "inspect_world", "public_api", "gltf"})
        std::filesystem::create_directories(root / dir);

    save(root / "convert_world" / "sample.bsp", bsp::worldgen::makeSampleWorld(), false);
    save(root / "convert_world" / "sample_container.bsp", bsp::worldgen::makeSampleWorld(), true);
    save(root / "container" / "sample_container.bsp", bsp::worldgen::makeSampleWorld(), true);
    save(root / "inspect_world" / "sample.bsp", bsp::worldgen::makeSampleWorld(), false);
    save(root / "inspect_world" / "sample_converted.bsp", converted(bsp::worldgen::makeSampleWorld()), false);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        bsp::worldgen::RandomWorldOptions options;
        options.seed = seed;
        options.targetBytes = 6000;
        options.ps2Blocks = 2 + seed % 2;
        options.adversarial = seed % 2 == 0;
        const auto world = bsp::worldgen::makeRandomWorld(options);
        save(root / "convert_world" / ("random" + std::to_string(seed) + ".bsp"), world, false);
        save(root / "convert_world" / ("random" + std::to_string(seed) + "_container.bsp"), world, true);
        save(root / "container" / ("random" + std::to_string(seed) + ".bsp"), world, true);
        save(root / "inspect_world" / ("random" + std::to_string(seed) + ".bsp"), world, false);
        save(root / "inspect_world" / ("random" + std::to_string(seed) + "_converted.bsp"), converted(world), false);
    }
    int bad = 0;
    for (const auto& world : worldsWithABadBlock()) {
        ++bad;
        save(root / "convert_world" / ("bad_block" + std::to_string(bad) + ".bsp"), world, false);
        save(root / "convert_world" / ("bad_block" + std::to_string(bad) + "_container.bsp"), world, true);
    }
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        bsp::worldgen::Ps2BlockSpec spec;
        for (std::uint32_t m = 0; m < 1 + seed % 3; ++m) {
            bsp::worldgen::Ps2MaterialSpec material;
            material.uScaleBits = bsp::worldgen::f32Bits(static_cast<float>(seed));
            for (std::uint32_t p = 0; p < m + 1; ++p) material.packets.push_back(bsp::worldgen::makeStripPacket(1 + (seed * 7 + p) % 12, seed + p));
            spec.materials.push_back(material);
        }
        save(root / "ps2_block" / ("block" + std::to_string(seed) + ".bin"), bsp::worldgen::buildPs2Block(spec), false);
    }
    // The .glb reader: the exports of the sample world and of random ones, an export cut short
    // (its stated length then exceeds the file) and one cut inside its JSON chunk (with a header
    // that agrees), and the edited file of an editor, plain and with nested extras (within the
    // reader's nesting limit and past it).
    const auto exportOf = [](const std::vector<std::uint8_t>& world) {
        const bsp::GltfExport exported = bsp::exportGltf(bsp::MemoryStream(world));
        const auto glb = exported.glb.span();
        return std::vector<std::uint8_t>(glb.begin(), glb.end());
    };
    const auto sampleGlb = exportOf(bsp::worldgen::makeSampleWorld());
    save(root / "gltf" / "sample.glb", sampleGlb, false);
    save(root / "gltf" / "sample_cut.glb", std::vector<std::uint8_t>(sampleGlb.begin(), sampleGlb.end() - 7), false);
    std::vector<std::uint8_t> cutJson(sampleGlb.begin(), sampleGlb.begin() + std::min<std::ptrdiff_t>(std::ssize(sampleGlb), 60));
    bsp::storeU32(cutJson.data() + 8, static_cast<std::uint32_t>(cutJson.size()));  // a header that agrees
    save(root / "gltf" / "sample_cut_json.glb", cutJson, false);
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        bsp::worldgen::RandomWorldOptions options;
        options.seed = seed;
        options.targetBytes = 6000;
        options.ps2Blocks = 2;
        save(root / "gltf" / ("random" + std::to_string(seed) + ".glb"), exportOf(bsp::worldgen::makeRandomWorld(options)), false);
    }
    save(root / "gltf" / "edited.glb", editedGlb(0), false);
    save(root / "gltf" / "nested_extras.glb", editedGlb(40), false);
    save(root / "gltf" / "deep_extras.glb", editedGlb(300), false);

    // The public interface takes every file: the conversion's seeds, and the converted worlds
    // whose PC blocks the views read.
    for (const auto& entry : std::filesystem::directory_iterator(root / "convert_world"))
        std::filesystem::copy_file(entry.path(), root / "public_api" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    for (const auto& entry : std::filesystem::directory_iterator(root / "inspect_world"))
        if (entry.path().stem().string().ends_with("_converted"))
            std::filesystem::copy_file(entry.path(), root / "public_api" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    return 0;
}
