#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <span>
#include <string>

#include "inspect/world_inventory.h"

// The --info report of world files, as text for people and as JSON for scripts.

namespace bsp {

struct WorldFileInfo {
    std::string file;        // the path as the user gave it
    bool container = false;  // the world came out of the compressed container
    WorldInventory inventory;
};

// The readable report of one file: its kind, the world's length, entry count and table offset,
// the block and entry counts, the vertex and triangle totals, then one line per block.
std::string infoText(const WorldFileInfo& info);

// The object of one file in the JSON report (--info --json prints an array of them), with or
// without its "file" key: keys file, container, worldBytes, entryCount, tableOffset, ps2Blocks,
// pcBlocks, otherEntries, entriesPastEnd, vertices, triangles, blocks; each block with offset,
// slots, form and either materials, vertices and triangles or error. Bytes of a file name that are
// not UTF-8 become U+FFFD. Compact, without a line break.
std::string infoJsonObject(const WorldFileInfo& info, bool withFile);

}  // namespace bsp
