#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

// The read-only commands: --info [--json] and --gltf. Neither prints a banner or waits for Enter.
// Each file is reported on its own: one that cannot be opened or is not a world file is reported
// on `err` and the others are still handled. The exit status is 0 when every file could be read
// as a world (bad blocks in it included), 1 otherwise.

namespace bsp {

struct CommandLine;
class JsonEvents;

// With `threads` (--threads; 0: one per core) above one, several files are read at once, each on
// a thread of its own; what is written is the same, in the files' order.

// The inventory of each file, as readable text or (with `json`) as one JSON document, on `out`.
int runInfo(std::span<const std::string> files, bool json, std::FILE* out, std::FILE* err, unsigned threads = 1);

// Writes each file's geometry as a .glb beside it (the conversion's output name with ".glb" in
// place of "_pc.bsp"), saved as the conversion saves; names each file written on `out` and each
// block left out on `err`.
// With `output` (--output), each .glb goes there instead (output_target.h). With `events` (--json),
// each file is told there (start, remarks, saved or failed) and nothing else is written on `out`.
int runGltfExport(std::span<const std::string> files, std::FILE* out, std::FILE* err,
                  const std::optional<std::string>& output = std::nullopt, JsonEvents* events = nullptr,
                  unsigned threads = 1);

// --info or --gltf for the command line's inputs (a folder stands for its world files, as for the
// conversion); an input that stands for no file is reported and makes the status 1. `events`
// (--gltf --json) as for runGltfExport.
int runInspection(const CommandLine& commandLine, std::FILE* out, std::FILE* err, JsonEvents* events = nullptr);

}  // namespace bsp
