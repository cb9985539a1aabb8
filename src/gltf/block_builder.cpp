#include "gltf/block_builder.h"

#include <map>
#include <string>

#include "gltf/gltf_layout.h"
#include "support/errors.h"

namespace bsp {
namespace {

[[noreturn]] void fail(const std::string& message) { throw ConvertError(ErrorKind::InvalidGltf, message); }

std::string quoted(const std::string& name) { return "node \"" + name + "\""; }

// "1,988"
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Which record each primitive goes into: its index in the new block's records.
std::vector<std::size_t> recordsOfPrimitives(const BlockEdit& edit, const ReplacedBlockShape& replaced,
                                             std::size_t& recordCount) {
    // The free records of each id, those that had triangles first, each group in record order.
    std::map<std::uint16_t, std::vector<std::size_t>> withTriangles, without;
    for (std::size_t r = 0; r < replaced.materials.size(); ++r)
        (replaced.materials[r].hadTriangles ? withTriangles : without)[replaced.materials[r].id].push_back(r);
    std::map<std::uint16_t, std::size_t> taken;  // records of each id handed out so far
    recordCount = replaced.materials.size();
    std::vector<std::size_t> records;
    for (const EditedPrimitive& primitive : edit.primitives) {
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

PcGeometry buildPcGeometry(const BlockEdit& edit, const ReplacedBlockShape& replaced) {
    if (edit.vertices.size() > kMaxPcBlockVertices)
        fail(quoted(edit.nodeName) + " gives its block " + grouped(edit.vertices.size()) +
             " vertices, more than a block can hold (" + grouped(kMaxPcBlockVertices) +
             ", as its indices are 16-bit); every vertex of the accessors it uses counts, referenced or not");

    std::size_t recordCount = 0;
    const std::vector<std::size_t> recordOf = recordsOfPrimitives(edit, replaced, recordCount);

    PcGeometry geometry;
    geometry.boundsWords = replaced.boundsWords;
    geometry.materials.resize(recordCount);
    std::vector<const EditedPrimitive*> primitiveOf(recordCount, nullptr);
    for (std::size_t r = 0; r < replaced.materials.size(); ++r) geometry.materials[r].materialId = replaced.materials[r].id;
    for (std::size_t p = 0; p < edit.primitives.size(); ++p) {
        primitiveOf[recordOf[p]] = &edit.primitives[p];
        geometry.materials[recordOf[p]].materialId = edit.primitives[p].materialId;
    }

    std::uint64_t next = 0;
    for (std::size_t r = 0; r < recordCount; ++r) {
        PcMaterialRecord& record = geometry.materials[r];
        const EditedPrimitive* primitive = primitiveOf[r];
        const std::uint64_t count = primitive != nullptr ? primitive->indices.size() : 0;
        if (count > kMaxPcIndexField)
            fail(primitive->where + ": material " + std::to_string(record.materialId) + " has " + grouped(count) +
                 " indices (" + grouped(count / 3) + " triangles), more than a material of a block can hold (" +
                 grouped(kMaxPcIndexField) + " indices)");
        if (next > kMaxPcIndexField)
            fail((primitive != nullptr ? primitive->where : quoted(edit.nodeName) + ", material record " + std::to_string(r)) +
                 ": material " + std::to_string(record.materialId) + " would start at index " + grouped(next) +
                 " of its block, past what a block's material can start at (" + grouped(kMaxPcIndexField) + ")");
        record.indexCount = static_cast<std::uint16_t>(count);
        record.firstIndex = static_cast<std::uint16_t>(next);
        next += count;
    }

    geometry.indices.reserve(static_cast<std::size_t>(next));
    for (std::size_t r = 0; r < recordCount; ++r) {
        const EditedPrimitive* primitive = primitiveOf[r];
        if (primitive == nullptr) continue;
        for (const std::uint32_t index : primitive->indices) {
            if (index >= edit.vertices.size())
                fail(primitive->where + ": index " + std::to_string(index) + " names no vertex of the block (it has " +
                     grouped(edit.vertices.size()) + ")");
            geometry.indices.push_back(static_cast<std::uint16_t>(index));
        }
    }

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
