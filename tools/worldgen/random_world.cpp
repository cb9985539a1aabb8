#include "worldgen/random_world.h"

#include <algorithm>
#include <random>

#include "support/byte_order.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"

namespace bsp::worldgen {
namespace {

using Random = std::mt19937;

std::uint32_t below(Random& random, std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(random() % bound);
}

// A PS2 block of roughly `targetBytes` bytes (at most what a u16 size can say).
std::vector<std::uint8_t> randomPs2Block(Random& random, std::uint32_t targetBytes, bool adversarial) {
    Ps2BlockSpec spec;
    spec.boundsWords = {static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                        static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random())};
    const float scales[] = {1.0f, 16.0f, 100.0f, 512.0f, 4096.0f, 0.125f};
    for (std::size_t i = 0; i < 3; ++i) {
        spec.positionScaleBits[i] = f32Bits(scales[below(random, 6)]);
        spec.positionOffsetBits[i] = f32Bits(static_cast<float>(static_cast<std::int32_t>(below(random, 20001)) - 10000) / 8.0f);
    }
    const std::uint32_t materials = 1 + below(random, 4);
    const std::uint32_t budget = std::min<std::uint32_t>(targetBytes, 0xF000);
    std::uint32_t used = 0x50 + 48 * materials + 48 * materials;
    for (std::uint32_t m = 0; m < materials; ++m) {
        Ps2MaterialSpec material;
        material.materialId = static_cast<std::uint16_t>(random());
        material.uScaleBits = f32Bits(scales[below(random, 6)]);
        material.vScaleBits = f32Bits(scales[below(random, 6)]);
        const std::uint32_t share = budget / materials;
        std::uint32_t spent = 0;
        while (spent + 200 < share) {
            const std::uint32_t n = 1 + below(random, std::min<std::uint32_t>(120, (share - spent) / 12));
            const std::uint32_t bytes = ps2PacketBytes(n);
            if (used + bytes > budget) break;
            Ps2PacketSpec packet = makeStripPacket(n, static_cast<std::uint32_t>(random()));
            if (n > 3 && below(random, 4) == 0) packet.positions[n / 2] = packet.positions[n / 2 - 1];  // degenerate
            material.packets.push_back(std::move(packet));
            spent += bytes;
            used += bytes;
        }
        spec.materials.push_back(std::move(material));
    }
    // Some blocks carry unused bytes at their end, so that their PC form can be shorter.
    if (adversarial && below(random, 3) == 0) spec.trailingBytes = std::min<std::uint32_t>(0xFF00 - used, below(random, 40000));
    return buildPs2Block(spec);
}

std::vector<std::uint8_t> otherBlock(Random& random, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(std::max<std::uint32_t>(length, 80));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    if (bytes[64] == 'D') bytes[64] = 'T';  // never the PS2 marker
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> makeRandomWorld(const RandomWorldOptions& options) {
    Random random(options.seed);
    const bool adversarial = options.adversarial;
    GeneratedWorld world;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> blockOffsets;

    // Records in front of the blocks, pointed at blocks below.
    std::vector<std::uint32_t> earlyRecords;
    if (adversarial)
        for (std::uint32_t i = 0, n = below(random, 4); i < n; ++i) earlyRecords.push_back(world.appendRecord(0));

    const std::uint64_t ps2Share = options.targetBytes * 7 / 10;
    const std::uint32_t blockBytes =
        options.ps2Blocks == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(ps2Share / options.ps2Blocks, 0xF000));
    const std::uint64_t otherBytes = options.targetBytes - std::min(options.targetBytes, ps2Share);
    const std::uint32_t otherCount = std::max<std::uint32_t>(1, options.ps2Blocks / 4);
    std::uint32_t ps2Left = options.ps2Blocks;
    std::uint32_t otherLeft = otherCount;
    // Now and then the table goes between the blocks: behind some PS2 blocks, in front of others.
    // Such a world is refused at the first PS2 block behind the table.
    const std::uint32_t tableAt = adversarial && below(random, 3) == 0 ? below(random, options.ps2Blocks + 1) : 0xFFFFFFFF;
    const std::uint32_t tableCapacity = options.ps2Blocks + otherCount + 16;
    std::uint32_t middleTable = 0;
    while (ps2Left + otherLeft > 0) {
        const bool ps2 = ps2Left > 0 && (otherLeft == 0 || below(random, ps2Left + otherLeft) < ps2Left);
        if (ps2) {
            const std::uint32_t size = blockBytes / 2 + below(random, blockBytes + 1);
            blockOffsets.push_back(world.append(randomPs2Block(random, std::max<std::uint32_t>(size, 400), adversarial)));
            --ps2Left;
            if (ps2Left == tableAt) middleTable = world.append(std::vector<std::uint8_t>(4 * tableCapacity, 0), 4);
        } else {
            blockOffsets.push_back(world.append(otherBlock(random, static_cast<std::uint32_t>(otherBytes / otherCount))));
            --otherLeft;
        }
    }
    for (std::uint32_t base : blockOffsets) records.push_back(world.appendRecord(base, 16 + 4 * below(random, 8)));
    for (std::uint32_t record : earlyRecords) {
        world.putU32(record, blockOffsets[below(random, static_cast<std::uint32_t>(blockOffsets.size()))]);
        records.push_back(record);
    }

    std::vector<std::uint32_t> slots = records;
    std::shuffle(slots.begin(), slots.end(), random);
    if (adversarial) {
        // Shared records and blocks, odd values.
        for (std::uint32_t i = 0, n = below(random, 6); i < n && !records.empty(); ++i)
            slots.insert(slots.begin() + below(random, static_cast<std::uint32_t>(slots.size() + 1)),
                         records[below(random, static_cast<std::uint32_t>(records.size()))]);
        for (std::uint32_t i = 0, n = below(random, 3); i < n && !records.empty(); ++i) {
            const std::uint32_t other = records[below(random, static_cast<std::uint32_t>(records.size()))];
            world.putU32(records[below(random, static_cast<std::uint32_t>(records.size()))], world.u32(other));
        }
        const std::uint32_t odd[] = {0x80000000u | static_cast<std::uint32_t>(random()), 0xFFFFFFFF,
                                     static_cast<std::uint32_t>(world.bytes.size() + below(random, 1000)), 0};
        for (std::uint32_t value : odd)
            if (below(random, 2) == 0) slots.insert(slots.begin() + below(random, static_cast<std::uint32_t>(slots.size() + 1)), value);
        if (below(random, 2) == 0 && !records.empty())
            world.putU32(records[below(random, static_cast<std::uint32_t>(records.size()))], 0x80000000u | static_cast<std::uint32_t>(random()));
    }
    if (middleTable != 0) {
        slots.resize(std::min<std::size_t>(slots.size(), tableCapacity));
        for (std::size_t i = 0; i < slots.size(); ++i) world.putU32(middleTable + 4 * static_cast<std::uint32_t>(i), slots[i]);
        WorldHeader header = world.header();
        header.tableOffset = middleTable;
        header.entryCount = static_cast<std::int32_t>(slots.size());
        world.setHeader(header);
    } else {
        world.appendTable(slots);
    }
    WorldHeader header = world.header();
    header.word2 = static_cast<std::uint32_t>(random());
    header.word4 = static_cast<std::uint32_t>(world.bytes.size());
    header.word1 = options.seed;
    world.setHeader(header);
    return world.bytes;
}

}  // namespace bsp::worldgen
