#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bspconvert/bspconvert.h"

// The --info report of a world file, rendered from what the library found in it
// (bspconvert::inspect): as text for people and as JSON for scripts.

namespace bsp {

// The readable report of the file `file` (the path as the user gave it): its kind, the world's
// length, entry count and table offset, the block and entry counts, the vertex and triangle
// totals, then one line per block.
std::string infoText(const bspconvert::Inspection& info, std::string_view file);

// The file's object in the JSON report, compact, without a line break: keys file (the path; bytes
// of it that are not UTF-8 become U+FFFD), container, worldBytes, entryCount, tableOffset,
// ps2Blocks, pcBlocks, otherEntries, entriesPastEnd, vertices, triangles, blocks; each block with
// offset, slots, form and either materials, vertices and triangles or error.
std::string infoJsonObject(const bspconvert::Inspection& info, std::string_view file);

// The same object without its "file" key (what the JavaScript package's inspect gives).
std::string infoJsonObject(const bspconvert::Inspection& info);

// The JSON document of --info --json: the objects of the files in one array, and a line break.
std::string infoJsonDocument(std::span<const std::string> objects);

}  // namespace bsp
