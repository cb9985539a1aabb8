#include "inspect/world_inventory.h"

#include <algorithm>
#include <utility>

#include "support/byte_buffer.h"
#include "support/errors.h"
#include "world/entry_lookup.h"
#include "world/section_mesh.h"
#include "world/world_format.h"
#include "world/block_encoding.h"

namespace bsp {
namespace {

struct SlotHit {
    std::uint32_t blockBase = 0;
    std::int32_t slot = 0;
    std::uint32_t marker = 0;  // the u32 at blockBase + 64
};

// What the reader and writer report, with the kind in front where it is not a plain block fault.
std::string describe(const ConvertError& error) {
    if (error.kind() == ErrorKind::BadBlock) return error.what();
    return std::string(errorKindName(error.kind())) + ": " + error.what();
}

struct BlockCounts {
    std::uint64_t materials = 0, vertices = 0, triangles = 0;
};

// Decodes blocks into one PcGeometry, reusing its buffers from block to block.
class BlockDecoder {
public:
    // Decodes the block; the geometry in PC form is then geometry(), when `wanted`.
    BlockCounts decode(const MemoryStream& world, const WorldHeader& header, const InventoryBlock& block,
                       bool wanted) {
        if (block.form == BlockForm::Pc) {
            readPcGeometry(world.bytes(), block.offset, geometry_);
            return {geometry_.materials.size(), geometry_.vertices.size(), geometry_.indices.size() / 3};
        }
        // Encoded even when only counted, with the conversion's checks: a block fails here as it
        // would in the conversion.
        encodePs2Block(world, header, block.offset, mesh_, pcBlock_);
        if (wanted) readPcGeometry(pcBlock_.span(), 0, geometry_);
        return {mesh_.materials.size(), static_cast<std::uint64_t>(mesh_.vertexTotal),
                static_cast<std::uint64_t>(mesh_.triangleTotal)};
    }
    const PcGeometry& geometry() const { return geometry_; }

private:
    SectionMesh mesh_;
    ByteBuffer pcBlock_;
    PcGeometry geometry_;
};

// Every slot that reaches a block marker inside the world, sorted by block offset and then slot.
std::vector<SlotHit> walkTable(const MemoryStream& world, const WorldHeader& header, WorldInventory& inventory) {
    std::vector<SlotHit> hits;
    const std::span<const std::uint8_t> bytes = world.bytes();
    // readWorldHeader has seen the whole table inside the world.
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        const EntryLookup entry = lookUpEntry(bytes, header, slot);
        if (entry.reachesBlock())
            hits.push_back({entry.blockBase, slot, entry.marker});
        else
            ++inventory.entriesPastEnd;
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SlotHit& a, const SlotHit& b) { return a.blockBase < b.blockBase; });
    return hits;
}

std::optional<BlockForm> formAt(const MemoryStream& world, std::uint32_t blockBase, std::uint32_t marker) {
    if (marker == kPs2BlockMarker) return BlockForm::Ps2;
    if (!pcBlockShapeFault(world.bytes(), blockBase)) return BlockForm::Pc;
    return std::nullopt;
}

}  // namespace

const char* blockFormName(BlockForm form) { return form == BlockForm::Ps2 ? "ps2" : "pc"; }

std::uint64_t WorldInventory::blockCount(BlockForm form) const {
    return static_cast<std::uint64_t>(
        std::count_if(blocks.begin(), blocks.end(), [form](const InventoryBlock& b) { return b.form == form; }));
}

std::uint64_t WorldInventory::vertexTotal() const {
    std::uint64_t total = 0;
    for (const InventoryBlock& block : blocks) total += block.vertices;
    return total;
}

std::uint64_t WorldInventory::triangleTotal() const {
    std::uint64_t total = 0;
    for (const InventoryBlock& block : blocks) total += block.triangles;
    return total;
}

WorldInventory takeInventory(const MemoryStream& world, const DecodedBlockVisitor& visit) {
    WorldInventory inventory;
    inventory.worldBytes = world.size();
    const WorldHeader header = readWorldHeader(world.bytes());
    inventory.entryCount = header.entryCount;
    inventory.tableOffset = header.tableOffset;

    const std::vector<SlotHit> hits = walkTable(world, header, inventory);
    BlockDecoder decoder;
    for (std::size_t first = 0; first < hits.size();) {
        std::size_t end = first;
        InventoryBlock block;
        block.offset = hits[first].blockBase;
        const std::uint32_t marker = hits[first].marker;  // the same for every slot of the block
        while (end < hits.size() && hits[end].blockBase == block.offset) block.slots.push_back(hits[end++].slot);
        first = end;

        const std::optional<BlockForm> form = formAt(world, block.offset, marker);
        if (!form) {
            inventory.otherEntries += block.slots.size();
            continue;
        }
        block.form = *form;
        try {
            const BlockCounts counts = decoder.decode(world, header, block, static_cast<bool>(visit));
            block.materials = counts.materials;
            block.vertices = counts.vertices;
            block.triangles = counts.triangles;
        } catch (const ConvertError& error) {
            block.error = describe(error);
        }
        if (!block.error && visit) visit(block, decoder.geometry());
        inventory.blocks.push_back(std::move(block));
    }
    return inventory;
}

}  // namespace bsp
