#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/memory_stream.h"
#include "world/section_mesh.h"

namespace bsp::test {

// A world described as a sequence of pieces (blocks, entry records, the entry table) that can be
// laid out twice: as it is, and with every PS2 block replaced by its PC form, each piece placed
// afresh and every offset pointing at its piece's new place. The second layout is what the
// conversion must produce, found without any offset arithmetic of the converter's.
class LayoutWorld {
public:
    // A block: PS2 blocks are replaced by their PC form in the converted layout.
    int addBlock(std::vector<std::uint8_t> bytes, bool ps2);
    // Raw bytes that nothing points at.
    int addFiller(std::size_t length, std::uint8_t value);
    // An entry record whose first word points at piece `target`, with `extraBytes` filler behind it.
    int addRecord(int target, std::uint32_t extraBytes = 12);
    // Points record piece `record` at piece `target`.
    void retarget(int record, int target) { pieces_[static_cast<std::size_t>(record)].target = target; }
    // The entry table, slot i naming record piece slots[i]; laid out where this call puts it.
    void addTable(std::vector<int> slots);
    // Header fields that the conversion shifts by the total change of length, whatever they hold.
    std::uint32_t word2 = 0x1234;
    std::uint32_t word4 = 0;

    // The world as it is.
    std::vector<std::uint8_t> original() const { return layOut(false); }
    // The world as the converter must write it.
    std::vector<std::uint8_t> converted() const { return layOut(true); }

private:
    struct Piece {
        enum class Kind { Block, Ps2Block, Filler, Record, Table } kind;
        std::vector<std::uint8_t> bytes;
        int target = -1;
        std::vector<int> slots;
    };
    std::vector<std::uint8_t> layOut(bool convert) const;
    std::vector<Piece> pieces_;
};

// The PC form of a PS2 block, as the converter's reader and writer make it.
std::vector<std::uint8_t> pcFormOf(const std::vector<std::uint8_t>& ps2Block);

// The PC block of `mesh`, as the converter's writer makes it (writePcGeometryInto), and each
// material's firstIndex set.
MemoryStream pcBlockOf(SectionMesh& mesh);

}  // namespace bsp::test
