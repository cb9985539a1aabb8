/*
 * Builds the PC block that replaces a geometry block from an edit and the shape of the old block.
 * An edit is first reduced to an outline of counts and names, so a planned edit and a fully read
 * one share the same layout code. layOutPcBlock assigns primitives to material records, checks the
 * format's limits and sums up the index ranges; buildPcGeometry then fills in indices and vertices
 * by that layout. The primitive's position in the edit is the key that links outline, layout and
 * geometry, so its order must stay the same throughout.
 */
#include "gltf/block_builder.h"

#include <map>
#include <string>

#include "gltf/gltf_layout.h"
#include "support/errors.h"
#include "world/pc_geometry.h"

namespace bsp {
namespace {

[[noreturn]] void fail(const std::string& message) { throw ConvertError(ErrorKind::InvalidGltf, message); }

std::string quoted(const std::string& name) { return "node \"" + name + "\""; }

// "1,988"
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for 1988 that is before the
        // 9, at i = 1.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Which record each primitive goes into: its index in the new block's records.
std::vector<std::size_t> recordsOfPrimitives(const EditOutline& edit, const ReplacedBlockShape& replaced,
                                             std::size_t& recordCount) {
    // The free records of each id, those that had triangles first, each group in record order.
    std::map<std::uint16_t, std::vector<std::size_t>> withTriangles, without;
    // Going through the records in order leaves each list of indices ascending, which keeps
    // primitives of one id in record order.
    for (std::size_t r = 0; r < replaced.materials.size(); ++r)
        (replaced.materials[r].hadTriangles ? withTriangles : without)[replaced.materials[r].id].push_back(r);
    std::map<std::uint16_t, std::size_t> taken;  // records of each id handed out so far
    recordCount = replaced.materials.size();
    std::vector<std::size_t> records;
    for (const EditOutline::Primitive& primitive : edit.primitives) {
        // `k` counts the primitives of this id placed so far and runs through both lists as if
        // they were one. If id 7 has records 0 (no triangles), 2 and 5 (with triangles), its
        // primitives take 2, 5, 0 and then a new record at the end.
        std::size_t& k = taken[primitive.materialId];
        const std::vector<std::size_t>& first = withTriangles[primitive.materialId];
        const std::vector<std::size_t>& second = without[primitive.materialId];
        if (k < first.size())
            records.push_back(first[k]);
        else if (k - first.size() < second.size())
            records.push_back(second[k - first.size()]);
        else
            records.push_back(recordCount++);
        ++k;
    }
    return records;
}

}  // namespace

// The outline points at the names inside `edit` and does not copy them, so `edit` must outlive it
// and its primitives must not move.
EditOutline outlineOf(const BlockEdit& edit) {
    EditOutline outline;
    outline.nodeName = &edit.nodeName;
    outline.vertexCount = edit.vertices.size();
    for (const EditedPrimitive& primitive : edit.primitives)
        outline.primitives.push_back({&primitive.where, primitive.materialId, primitive.indices.size()});
    return outline;
}

EditOutline outlineOf(const PlannedEdit& edit) {
    EditOutline outline;
    outline.nodeName = &edit.nodeName;
    outline.vertexCount = edit.vertexCount;
    for (const PlannedPrimitive& primitive : edit.primitives)
        outline.primitives.push_back({&primitive.where, primitive.materialId, primitive.indexCount});
    return outline;
}

PcBlockLayout layOutPcBlock(const EditOutline& edit, const ReplacedBlockShape& replaced) {
    // Exactly 65,536 vertices pass, as the indices 0 to 65,535 then name all of them.
    if (edit.vertexCount > kMaxPcBlockVertices)
        fail(quoted(*edit.nodeName) + " gives its block " + grouped(edit.vertexCount) +
             " vertices, more than a block can hold (" + grouped(kMaxPcBlockVertices) +
             ", as its indices are 16-bit); every vertex of the accessors it uses counts, referenced or not");

    std::size_t recordCount = 0;
    const std::vector<std::size_t> recordOf = recordsOfPrimitives(edit, replaced, recordCount);

    PcBlockLayout layout;
    layout.materials.resize(recordCount);
    layout.primitiveOfRecord.assign(recordCount, kNoPrimitive);
    // Old records get their ids here even if no primitive takes them; a new record exists only
    // because of a primitive, so the next loop sets its id.
    for (std::size_t r = 0; r < replaced.materials.size(); ++r) layout.materials[r].materialId = replaced.materials[r].id;
    for (std::size_t p = 0; p < edit.primitives.size(); ++p) {
        layout.primitiveOfRecord[recordOf[p]] = p;
        layout.materials[recordOf[p]].materialId = edit.primitives[p].materialId;
    }

    // A running sum of the index counts, kept in 64 bits so that it cannot wrap before it is
    // compared with the 16-bit limit.
    std::uint64_t next = 0;
    for (std::size_t r = 0; r < recordCount; ++r) {
        PcMaterialRecord& record = layout.materials[r];
        const std::size_t p = layout.primitiveOfRecord[r];
        const EditOutline::Primitive* primitive = p != kNoPrimitive ? &edit.primitives[p] : nullptr;
        const std::uint64_t count = primitive != nullptr ? primitive->indexCount : 0;
        if (count > kMaxPcIndexField)
            fail(*primitive->where + ": material " + std::to_string(record.materialId) + " has " + grouped(count) +
                 " indices (" + grouped(count / 3) + " triangles), more than a material of a block can hold (" +
                 grouped(kMaxPcIndexField) + " indices)");
        // Only the start is limited, not the total: after 60,000 and 5,000 indices a third record
        // starts at 65,000 and may hold 9,000, but a fourth would start at 74,000 and fails. Empty
        // records are checked too, which is why the message has a form without a primitive.
        if (next > kMaxPcIndexField)
            fail((primitive != nullptr ? *primitive->where : quoted(*edit.nodeName) + ", material record " + std::to_string(r)) +
                 ": material " + std::to_string(record.materialId) + " would start at index " + grouped(next) +
                 " of its block, past what a block's material can start at (" + grouped(kMaxPcIndexField) + ")");
        // Both casts keep the value, because the checks above have run.
        record.indexCount = static_cast<std::uint16_t>(count);
        record.firstIndex = static_cast<std::uint16_t>(next);
        next += count;
    }
    layout.indexCount = next;
    // Within the limits checked above, the length fits 32 bits.
    layout.length = static_cast<std::uint32_t>((pcUnpaddedLength(recordCount, next, edit.vertexCount) + 15) / 16 * 16);
    return layout;
}

PcGeometry buildPcGeometry(const BlockEdit& edit, const ReplacedBlockShape& replaced) {
    // The limits are checked here, before any geometry is reserved or copied.
    PcBlockLayout layout = layOutPcBlock(outlineOf(edit), replaced);

    PcGeometry geometry;
    geometry.boundsWords = replaced.boundsWords;
    geometry.materials = std::move(layout.materials);
    geometry.indices.reserve(static_cast<std::size_t>(layout.indexCount));
    // Goes by record, not by the edit's order, so that each record's indices land at the
    // firstIndex worked out in the layout; empty records add nothing.
    for (const std::size_t p : layout.primitiveOfRecord) {
        if (p == kNoPrimitive) continue;
        const EditedPrimitive& primitive = edit.primitives[p];
        for (const std::uint32_t index : primitive.indices) {
            // Tested on the 32-bit value, before narrowing could turn a bad index into a valid
            // one. An index that passes is below 65,536 and so fits 16 bits.
            if (index >= edit.vertices.size())
                fail(primitive.where + ": index " + std::to_string(index) + " names no vertex of the block (it has " +
                     grouped(edit.vertices.size()) + ")");
            geometry.indices.push_back(static_cast<std::uint16_t>(index));
        }
    }

    // Vertices keep their places, including those that no index names, because the indices above
    // are copied without renumbering.
    geometry.vertices.resize(edit.vertices.size());
    for (std::size_t v = 0; v < edit.vertices.size(); ++v) {
        const EditedVertex& in = edit.vertices[v];
        PcVertex& out = geometry.vertices[v];
        out.position = in.position;
        out.uv = in.uv;
        out.colour = pcColourOfGltf(in.colour);
    }
    return geometry;
}

}  // namespace bsp
