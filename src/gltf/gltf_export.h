#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_buffer.h"
#include "support/memory_stream.h"

// The geometry of a world as one binary glTF 2.0 file (.glb). Mapping:
//   one mesh per block of the inventory that decodes, has triangles and only finite positions and
//   texture coordinates, in offset order, named "block 0x<offset> slot <first slot>" (the names,
//   the frame and the colours' byte order are stated in gltf_layout.h);
//   one node per mesh, without a transform, and one scene with every node;
//   one primitive per material record with triangles, in record order, mode TRIANGLES, its
//   indices the material's triangles as stored (u16, or u32 in a block that names vertex 65535,
//   which u16 indices would turn into the primitive restart value);
//   POSITION (float VEC3, x y z as the PC block holds them, exact min and max), TEXCOORD_0
//   (float VEC2, u v as stored), COLOR_0 (normalized unsigned byte VEC4, in the glTF's colour
//   byte order);
//   one material per distinct material id, in id order, named "material <id>", double-sided.
// Coordinates are as stored: no axis swap, no flip.

namespace bsp {

struct GltfExport {
    ByteBuffer glb;
    std::uint64_t meshes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    // One line per block left out: where it is and why.
    std::vector<std::string> leftOut;
};

// The warning that a block left out of the export gets: "left out of the glTF: " and the line.
inline std::string leftOutWarning(const std::string& line) { return "left out of the glTF: " + line; }

// The .glb of `world` (the whole world, inflated). A world with no exportable block gives a valid
// file with an empty scene. Fails with a BadWorld error when the file would reach 4 GiB.
GltfExport exportGltf(const MemoryStream& world);

}  // namespace bsp
