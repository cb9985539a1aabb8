#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/bounded_reader.h"
#include "support/byte_buffer.h"
#include "support/console.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"
#include "world/world_format.h"

namespace bsp {

// What a conversion of a world did.
struct WorldConversion {
    WorldHeader header;                 // the world's header after the conversion
    std::int32_t blocksConverted = 0;   // distinct PS2 blocks replaced by their PC form
    std::int32_t slotsSkipped = 0;      // slots whose record or block marker lies past the end
};

// Walks the entry table in slot order, printing progress, and converts every PS2 geometry block
// that an entry leads to, in place. A world shorter than its header or whose entry table runs
// past its end is refused before anything changes (see readWorldHeader). A slot whose entry
// record or block marker lies wholly or partly past the end of the world is skipped, and counted.
// Errors name the entry slot and the offsets in the world as it was given.
// `mesh` is the run's one SectionMesh, which every PS2 block is decoded into.
// The conversion runs in one pass over the world where its layout allows (see
// one_pass_conversion.h) and block by block otherwise; both give the same bytes and reports.
WorldConversion convertWorld(MemoryStream& worldStream, Console& console, SectionMesh& mesh);

// The block-by-block conversion: for each slot in order, a PS2 block is decoded, encoded, spliced
// in (the world rebuilt around it) and the offsets behind it relocated, before the next slot is
// read. The reference that the one-pass conversion is tested against.
WorldConversion convertWorldStepByStep(MemoryStream& worldStream, Console& console, SectionMesh& mesh);

// Decodes the PS2 block at `blockBase` into `mesh` and encodes it into `pcBlock` as the PC block
// that replaces it, with the checks that the conversion makes on the way: the entry table lies
// behind the block (else the offsets behind it could not be relocated) and the block's stated size
// lies inside the world. Reports name offsets as `reportedOffset` maps them (empty: as they are).
void encodePs2Block(const MemoryStream& worldStream, const WorldHeader& header, std::uint32_t blockBase,
                    SectionMesh& mesh, ByteBuffer& pcBlock, const ReportedOffset& reportedOffset = {});

// The progress text for `slot` of a table of `entryCount` slots ("Processing:  42 % complete\r"),
// or nothing when that slot prints none. With 100 or more slots the value is slot div
// (entryCount div 100), printed while slot <= (entryCount div 100) * 100; with 1 to 99 slots it is
// slot * 100 div entryCount, printed for every slot.
std::optional<std::string> progressText(std::int32_t slot, std::int32_t entryCount);

// "entry slot 3, block at offset 0x40": where a report of a block's conversion says it happened.
std::string blockLocation(std::int32_t slot, std::uint64_t blockOffset);

}  // namespace bsp
