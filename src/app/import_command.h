#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "bspconvert/bspconvert.h"

// --import-gltf GLB WORLD: WORLD converted as the driver converts a file (driver.cpp), with the
// blocks that the edited .glb names replaced by its geometry. What belongs to the import alone
// is here: the check of its WORLD, the lines of the replaced blocks and the report of a failure.

namespace bsp {

struct CommandLine;

// Why the command line's --import-gltf cannot take its WORLD (a folder). Nothing when it can.
std::optional<std::string> importProblem(const CommandLine& commandLine);

// The bytes of the .glb at `path`, read as a world file is read; a file larger than the 32-bit
// lengths of a GLB can describe is refused before it is read (an invalid glTF file).
bspconvert::ByteBuffer readGlbFile(const std::string& path);

// "1,204": `value` in decimal digits, the thousands separated by commas.
std::string withThousands(std::uint64_t value);

// The console line of a replaced block: "Replaced block of slot 12: 1,204 vertices, 1,988 triangles".
std::string replacedBlockLine(const bspconvert::ReplacedBlock& block);

// The file that the report of the error being handled names (call it inside a catch block): a .glb
// that cannot be used, or the world for anything else.
const std::string& currentImportFailureFile(const std::string& glbPath, const std::string& worldPath);

}  // namespace bsp
