// Writes the seed corpora of the fuzz targets: small worlds with PS2 blocks (plain and in the
// container) and PS2 blocks on their own.
//   make_fuzz_seeds <corpus root>
#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char* dir : {"convert_world", "container", "ps2_block", "inspect_world", "public_api"})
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
