#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "support/console.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"

namespace bsp {

// The conversion of a whole input file image, as the driver runs it between "Opened File: " and
// the save: a plain world ("DLRW") or a container ("YVRK") is converted, with progress and the
// "Compressing file..." line on `console`, and returned as the PC container; a file of neither
// kind gives nothing. `mesh` is the run's one SectionMesh.
std::optional<MemoryStream> convertFileImage(MemoryStream file, Console& console, SectionMesh& mesh);

// The whole run for the command line `arguments` (program name first): banner, load, dispatch on
// the file's magic, conversion, compression, save, closing messages and the wait for Enter.
// Returns the exit status of a run that ends normally (0); errors pass up as exceptions.
int runConverter(std::span<const std::string> arguments, Console& console);

// runConverter inside the one top-level error handler: an error flushes the console, writes a
// report naming the kind of error and its message to `errors`, and gives exit status 1.
int runWithErrorReport(std::span<const std::string> arguments, Console& console, std::FILE* errors);

}  // namespace bsp
