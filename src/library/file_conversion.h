#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "container/parallel_deflate.h"
#include "library/world_image.h"
#include "support/byte_sink.h"
#include "support/thread_pool.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"
#include "world/world_conversion.h"

// The conversion of a whole file, from its bytes to the PC container: the engine behind
// bspconvert::convert.

namespace bsp {

// A warning or a note about a converted world: the word that reports name it by ("warning",
// "note") and its text.
using Remark = bspconvert::Remark;

struct FileConversion {
    WorldConversion conversion;  // what the conversion found and changed
    bool inputWasContainer = false;
    std::uint64_t worldBytes = 0;  // the converted world's length
    std::vector<Remark> remarks;   // in the order the program prints them
};

using ProgressCallback = std::function<void(const bspconvert::Progress&)>;

// Converts the world that `opened` holds and compresses it into the PC container, handing the
// container to `output` in order, piece by piece, as it is compressed. `mesh` is the SectionMesh
// that every PS2 block is decoded into, `pool` the workers for the compression (none: the calling
// thread only); `progress` is told of the slots and of the compression. Where the world's layout
// allows, the world is compressed while it is being converted, so that neither the whole
// converted world nor the whole container is ever held; nothing goes to `output` before the first
// compressed chunk is ready (all the errors of a damaged world's plan come before it). The
// progress is told in the same order either way: every slot, then the compression. When the
// conversion fails, what `output` got is to be discarded. With replacements, the blocks they are
// given for are replaced instead of converted (convertWorld). Without a pool, `offer` may take
// the compression of chunks over (ChunkOffer).
FileConversion convertWorldImage(WorldImage opened, SectionMesh& mesh, ThreadPool* pool,
                                 const ProgressCallback& progress, const ByteOutput& output,
                                 const BlockReplacements* replacements = nullptr, const ChunkOffer& offer = {});

// The warnings and notes of a conversion, in order; `blocksReplaced` blocks were replaced.
std::vector<Remark> remarksOn(const WorldConversion& conversion, std::size_t blocksReplaced = 0);

}  // namespace bsp
