#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/byte_sink.h"
#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"
#include "world/world_format.h"

// The conversion of a whole world: every PS2 geometry block that the entry table leads to is
// replaced by its PC form, and the offsets behind it are relocated. The world is converted in one
// pass where its layout allows (one_pass_conversion.h) and block by block otherwise
// (step_by_step_conversion.h); both give the same bytes, the same progress and the same reports.

namespace bsp {

// Why a world was converted block by block instead of in one pass.
enum class HandOver {
    None,                    // converted (or its bad block reported) in one pass
    WorldTooLarge,           // the world or the converted world reaches 2 GiB
    TableInFrontOfBlock,     // the entry table lies in front of a PS2 block (the scan reports it)
    BlockOutsideWorld,       // a block starts in the header, is too short to hold its marker or runs past the end
    LayoutOverlaps,          // relocated words, blocks and markers overlap, or an offset points into a block
    DecodeReadsPastBlock,    // a block's decode reads beyond its stated length
    ValuePassesSignedLimit,  // a relocated value would pass 2^31 (it then stops moving)
    ReportDiffers,           // a bad block whose report the unchanged world cannot give as the scan does
    LengthDiffersFromLayout, // a block's PC form is not as long as its layout said
    ReplacementNotTaken,     // a replacement's block is not met, or is met in neither geometry form
};

// What a conversion of a world did.
struct WorldConversion {
    WorldHeader header;                 // the world's header after the conversion
    std::int32_t blocksConverted = 0;   // distinct PS2 blocks replaced by their PC form
    std::int32_t slotsSkipped = 0;      // slots whose record or block marker lies past the end
    HandOver handOver = HandOver::None;  // why the world was converted block by block, if it was
    // The converted world went to the sink that the conversion was given, and the world stream was
    // left as it was given; otherwise the world stream holds the converted world.
    bool streamed = false;
};

// Where the conversion is: `slot` of `slotCount` slots, and the share it stands for as the
// progress line shows it ("Processing:  42 % complete").
struct SlotProgress {
    std::int32_t slot = 0;
    std::int32_t slotCount = 0;
    unsigned percent = 0;
};
// Told, on the calling thread, of each slot for which a share is shown (progressPercent), once
// each, in slot order.
using ConversionProgress = std::function<void(const SlotProgress&)>;

// The share shown for `slot` of a table of `entryCount` slots, or nothing when that slot shows
// none. With 100 or more slots the value is slot div (entryCount div 100), shown while
// slot <= (entryCount div 100) * 100; with 1 to 99 slots it is slot * 100 div entryCount, shown
// for every slot.
std::optional<unsigned> progressPercent(std::int32_t slot, std::int32_t entryCount);

// Tells `progress` of each slot that the conversion goes through, once: a conversion handed over
// part way goes on where the one before it stopped.
class ProgressCursor {
public:
    ProgressCursor(ConversionProgress progress, std::int32_t entryCount)
        : progress_(std::move(progress)), entryCount_(entryCount) {}
    void reach(std::int32_t slot);

private:
    ConversionProgress progress_;
    std::int32_t entryCount_;
    std::int32_t next_ = 0;
};

// Converts the world in place. A world shorter than its header or whose entry table runs past its
// end is refused before anything changes (readWorldHeader). A slot whose entry record or block
// marker lies wholly or partly past the end of the world is skipped, and counted. Errors name the
// entry slot and the offsets in the world as it was given. `mesh` is the SectionMesh that every
// PS2 block is decoded into.
//
// With a sink, the converted world goes to it where the one pass lays it out from its start
// (convertWorldInOnePass): `streamed` says so, and the world stream is left as it was given. When
// the conversion fails, what the sink got is to be discarded.
//
// With replacements (block_replacements.h), each block that has one is replaced by it where the
// scan first meets it, instead of being converted (a PC block is replaced too); a replacement that
// is not put in place fails the conversion. blocksConverted counts the PS2 blocks converted or
// replaced.
WorldConversion convertWorld(MemoryStream& worldStream, SectionMesh& mesh, const ConversionProgress& progress = {},
                             SequenceSink* sink = nullptr, const BlockReplacements* replacements = nullptr);

// "entry slot 3, block at offset 0x40": where a report of a block's conversion says it happened.
std::string blockLocation(std::int32_t slot, std::uint64_t blockOffset);

}  // namespace bsp
