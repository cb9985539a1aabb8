/*
 * Turns a .glb's planned edits into replacements keyed by block offset, in one pass that resolves
 * an edit's entry slot to a block, reads what that block hands on, lays out the new block and
 * stores a deferred writer. The writers hold pointers into a heap-allocated ImportedBlocks, which
 * the returned GltfImport owns, so that object has to stay alive until the last writer has run. A
 * failed check throws out of the pass, so the caller gets the complete set of replacements or
 * none.
 */
#include "gltf/gltf_import.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "container/stream_codec.h"
#include "gltf/block_builder.h"
#include "gltf/block_edits.h"
#include "support/errors.h"
#include "world/entry_lookup.h"
#include "world/pc_geometry.h"
#include "world/pc_geometry_reader.h"
#include "world/ps2_geometry.h"
#include "world/world_conversion.h"
#include "world/world_format.h"

namespace bsp {
namespace {

[[noreturn]] void fail(const std::string& message) { throw ConvertError(ErrorKind::InvalidGltf, message); }

std::string nodeNamed(const std::string& name) { return "node \"" + name + "\""; }

// What the new block keeps of the block it replaces: its bounds words and its material records.
ReplacedBlockShape shapeOf(const MemoryStream& world, std::uint32_t base, SectionMesh& mesh) {
    // The marker word decides the reader: a PS2 block is decoded into the caller's mesh, while any
    // other block is read as PC. Both paths reduce a material record to its id and whether it had
    // triangles, so an index count of 0 gives false.
    ReplacedBlockShape shape;
    if (u32Inside(world.bytes(), std::uint64_t{base} + kBlockMarkerOffset) == kPs2BlockMarker) {
        Ps2Decode decode;
        decode.layoutOnly = true;
        readPs2Geometry(world, base, mesh, decode);
        shape.boundsWords = mesh.header.boundsWords;
        for (const MaterialSlot& slot : mesh.materials) shape.materials.push_back({slot.materialId, slot.triangleCount > 0});
    } else {
        PcGeometry geometry;
        readPcGeometry(world.bytes(), base, geometry);
        shape.boundsWords = geometry.boundsWords;
        for (const PcMaterialRecord& record : geometry.materials)
            shape.materials.push_back({record.materialId, record.indexCount > 0});
    }
    return shape;
}

}  // namespace

// The plan of the edits, and what each new block keeps of the block it replaces.
struct ImportedBlocks {
    EditPlan plan;
    std::vector<ReplacedBlockShape> shapes;  // by edit
};

// Defaulted here, after ImportedBlocks is complete, because the unique_ptr member needs the full
// type to destroy it.
GltfImport::GltfImport() = default;
GltfImport::GltfImport(GltfImport&&) noexcept = default;
GltfImport& GltfImport::operator=(GltfImport&&) noexcept = default;
GltfImport::~GltfImport() = default;

GltfImport prepareGltfImport(const MemoryStream& world, std::span<const std::uint8_t> glb, SectionMesh& mesh) {
    auto blocks = std::make_unique<ImportedBlocks>();
    blocks->plan = planBlockEdits(glb);
    const std::vector<PlannedEdit>& edits = blocks->plan.edits();
    // Sized once, before the loop: the writers keep addresses of these elements, and a later
    // resize could move them.
    blocks->shapes.resize(edits.size());
    const WorldHeader header = readWorldHeader(world.bytes());
    // A negative count becomes 0, so the range check below refuses every slot.
    const std::int32_t entryCount = std::max(header.entryCount, 0);

    GltfImport result;
    std::unordered_map<std::uint32_t, const PlannedEdit*> editOfBlock;
    std::uint64_t growth = 0;
    for (std::size_t e = 0; e < edits.size(); ++e) {
        const PlannedEdit& edit = edits[e];
        const std::string node = nodeNamed(edit.nodeName);
        if (edit.slot < 0 || edit.slot >= entryCount)
            fail(node + " names entry slot " + std::to_string(edit.slot) + ", which this world does not have (its " +
                 "entry table has " + std::to_string(entryCount) + " slots)");
        const EntryLookup entry = lookUpEntry(world.bytes(), header, edit.slot);
        if (!entry.reachesBlock())
            fail(node + " names entry slot " + std::to_string(edit.slot) +
                 ", whose entry record or block lies past the end of the world");
        const std::uint32_t base = entry.blockBase;
        const std::optional<std::uint32_t> extent = replacedExtent(world.bytes(), base);
        if (!extent)
            fail(node + " names entry slot " + std::to_string(edit.slot) + ", which leads to no geometry block (at " +
                 "offset " + hexOffset(base) + " lies neither a PS2 nor a PC block)");
        // Different slots can lead to the same block, so duplicates are found by offset, not by
        // slot. This also keeps the emplace below from silently dropping a second replacement.
        if (const auto [it, fresh] = editOfBlock.try_emplace(base, &edit); !fresh)
            fail(nodeNamed(it->second->nodeName) + " and " + node + " both name the block at offset " + hexOffset(base) +
                 " (entry slots " + std::to_string(it->second->slot) + " and " + std::to_string(edit.slot) +
                 "); a block takes the geometry of one node");

        ReplacedBlockShape& shape = blocks->shapes[e];
        try {
            shape = shapeOf(world, base, mesh);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(edit.slot, base));
        }
        // Every check of the block's build is made here, on the edit's counts.
        const PcBlockLayout layout = layOutPcBlock(outlineOf(edit), shape);
        // Only growth is summed: a block planned at 1200 bytes over an extent of 1000 adds 200,
        // and one planned at 800 adds nothing. The comparison also keeps the unsigned subtraction
        // from wrapping.
        if (layout.length > *extent) growth += layout.length - *extent;
        result.replaced.push_back({edit.slot, base, edit.vertexCount, layout.indexCount / 3});

        BlockReplacement replacement;
        replacement.length = layout.length;
        // Captures addresses inside the ImportedBlocks object, not the unique_ptr, so they stay
        // valid when ownership moves into the result.
        replacement.write = [plan = &blocks->plan, shape = &shape, e](std::span<std::uint8_t> out) {
            const PcGeometry geometry = buildPcGeometry(plan->edit(e), *shape);
            // writePcBlock gets a bare pointer without a length, so the sizes are compared before
            // anything is written.
            if (pcBlockLength(geometry) != out.size())
                throw std::logic_error("a block built from a glTF file is not as long as it was planned");
            writePcBlock(geometry, out.data());
        };
        result.replacements.emplace(base, std::move(replacement));
    }
    if (world.size() + growth > kMaxWorldBytes)
        fail("the blocks of the glTF file would make the world at least " + std::to_string(world.size() + growth) +
             " bytes long, more than its 32-bit offsets can reach (" +
             std::to_string(kMaxWorldBytes) + " bytes)");
    // Edits come in plan order. Slots are distinct by now, since a repeated slot would have named
    // the same block twice.
    std::sort(result.replaced.begin(), result.replaced.end(),
              [](const auto& a, const auto& b) { return a.slot < b.slot; });
    result.blocks_ = std::move(blocks);
    return result;
}

}  // namespace bsp
