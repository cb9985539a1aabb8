/*
 * Builds a test world from a list of pieces in two passes over that list. The add calls hand back
 * a piece's index, and records and tables name their targets by it, so no caller deals in byte
 * offsets. layOut first fixes the content and offset of each piece, then copies the contents and
 * fills in the pointers and the header. For the converted layout, PS2 blocks first go through
 * pcFormOf, which reads the geometry into a mesh and has pcBlockOf write it out again.
 */
#include "common/layout_world.h"

#include "support/byte_order.h"
#include "support/memory_stream.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/world_format.h"

namespace bsp::test {

int LayoutWorld::addBlock(std::vector<std::uint8_t> bytes, bool ps2) {
    pieces_.push_back({ps2 ? Piece::Kind::Ps2Block : Piece::Kind::Block, std::move(bytes), -1, {}});
    return static_cast<int>(pieces_.size()) - 1;
}

int LayoutWorld::addFiller(std::size_t length, std::uint8_t value) {
    pieces_.push_back({Piece::Kind::Filler, std::vector<std::uint8_t>(length, value), -1, {}});
    return static_cast<int>(pieces_.size()) - 1;
}

int LayoutWorld::addRecord(int target, std::uint32_t extraBytes) {
    // The first four bytes are only room for the pointer, which layOut overwrites; the 0xEE bytes
    // behind them stay and show up if a conversion moves or damages them.
    pieces_.push_back({Piece::Kind::Record, std::vector<std::uint8_t>(4 + extraBytes, 0xEE), target, {}});
    return static_cast<int>(pieces_.size()) - 1;
}

void LayoutWorld::addTable(std::vector<int> slots) {
    const std::size_t tableBytes = 4 * slots.size();
    pieces_.push_back({Piece::Kind::Table, std::vector<std::uint8_t>(tableBytes), -1, std::move(slots)});
}

std::vector<std::uint8_t> LayoutWorld::layOut(bool convert) const {
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<std::uint32_t> offsets;
    // Pieces lie back to back from the end of the header. If a PS2 block of 100 bytes has a PC
    // form of 160, each later piece starts 60 bytes further on and totalDelta grows by 60.
    std::uint32_t next = kWorldHeaderBytes;
    std::int64_t totalDelta = 0;
    for (const Piece& piece : pieces_) {
        contents.push_back(convert && piece.kind == Piece::Kind::Ps2Block ? pcFormOf(piece.bytes) : piece.bytes);
        totalDelta += static_cast<std::int64_t>(contents.back().size()) - static_cast<std::int64_t>(piece.bytes.size());
        offsets.push_back(next);
        next += static_cast<std::uint32_t>(contents.back().size());
    }
    std::vector<std::uint8_t> world(next, 0);
    WorldHeader header;
    header.magic = kWorldMagic;
    header.word1 = 0xC0FFEE;
    header.word6 = 6;
    header.word7 = 7;
    // A shrinking world gives a negative total, which wraps here: -16 becomes 0xFFFFFFF0, and
    // adding that to a 32-bit field takes 16 away.
    const auto delta = static_cast<std::uint32_t>(totalDelta);
    header.word2 = word2 + delta;
    header.word4 = word4 + delta;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        std::copy(contents[i].begin(), contents[i].end(), world.begin() + offsets[i]);
        // Needs the complete offsets list from the first pass, since a record may point at a piece
        // that comes after it.
        if (piece.kind == Piece::Kind::Record)
            storeU32(world.data() + offsets[i], offsets[static_cast<std::size_t>(piece.target)]);
        if (piece.kind == Piece::Kind::Table) {
            // The header has room for one table, so with several table pieces the last one is the
            // one it names.
            header.tableOffset = offsets[i];
            header.entryCount = static_cast<std::int32_t>(piece.slots.size());
            for (std::size_t s = 0; s < piece.slots.size(); ++s)
                storeU32(world.data() + offsets[i] + 4 * s, offsets[static_cast<std::size_t>(piece.slots[s])]);
        }
    }
    if (!convert) {
        header.word2 = word2;
        header.word4 = word4;
    }
    header.store(std::span<std::uint8_t, kWorldHeaderBytes>(world.data(), kWorldHeaderBytes));
    return world;
}

std::vector<std::uint8_t> pcFormOf(const std::vector<std::uint8_t>& ps2Block) {
    SectionMesh mesh;
    readPs2Geometry(MemoryStream(ps2Block), 0, mesh);
    MemoryStream block = pcBlockOf(mesh);
    return {block.bytes().begin(), block.bytes().end()};
}

MemoryStream pcBlockOf(SectionMesh& mesh) {
    ByteBuffer block;
    // The buffer starts with undefined bytes, so its length must be exactly what the writer fills.
    block.resizeUninitialized(pcBlockLength(mesh));
    writePcGeometryInto(mesh, block.data());
    return MemoryStream(std::move(block));
}

}  // namespace bsp::test
