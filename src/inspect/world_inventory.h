#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_stream.h"
#include "world/pc_geometry_reader.h"

// A read-only inventory of a world: every distinct geometry block that a table slot reaches, in
// offset order, with its form and what it holds. The table is walked once, through lookUpEntry,
// the same walk the conversion makes; the world is never changed.

namespace bsp {

enum class BlockForm {
    Ps2,  // the marker "D2SP" at offset 64
    Pc,   // shaped like a PC block (pcBlockShapeFault finds nothing)
};

// "ps2" or "pc".
const char* blockFormName(BlockForm form);

struct InventoryBlock {
    std::uint32_t offset = 0;
    std::vector<std::int32_t> slots;  // every slot that reaches the block, in slot order
    BlockForm form = BlockForm::Ps2;
    // Why the block cannot be decoded; the counts below are then 0.
    std::optional<std::string> error;
    std::uint64_t materials = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

struct WorldInventory {
    std::uint64_t worldBytes = 0;
    std::int32_t entryCount = 0;  // from the world's header
    std::uint32_t tableOffset = 0;
    std::vector<InventoryBlock> blocks;  // in offset order
    std::uint64_t otherEntries = 0;      // slots that reach a block of neither form
    std::uint64_t entriesPastEnd = 0;    // slots whose record or block marker lies past the end

    std::uint64_t blockCount(BlockForm form) const;
    std::uint64_t vertexTotal() const;
    std::uint64_t triangleTotal() const;
};

// Called for each block that decodes, in offset order, with what it holds in the PC form. A PS2
// block is decoded by the PS2 reader and encoded by the PC writer, so that its positions are
// exactly those of the conversion.
using DecodedBlockVisitor = std::function<void(const InventoryBlock& block, const PcGeometry& geometry)>;

// The inventory of `world` (the whole world, inflated). A block that cannot be decoded gets its
// error and does not stop the inventory. A world that the conversion refuses as truncated (shorter
// than its header, or its entry table running past its end) fails as readWorldHeader does.
WorldInventory takeInventory(const MemoryStream& world, const DecodedBlockVisitor& visit = {});

}  // namespace bsp
