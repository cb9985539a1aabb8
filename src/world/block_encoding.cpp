/*
 * Takes one PS2 block to its PC form through `mesh`, which the reader fills and the writer then
 * measures and encodes.
 */
#include "world/block_encoding.h"

#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/splice.h"

namespace bsp {

void encodePs2Block(const MemoryStream& worldStream, const WorldHeader& header, std::uint32_t blockBase,
                    SectionMesh& mesh, ByteBuffer& pcBlock, const ReportedOffset& reportedOffset) {
    requireTableBehind(header, blockBase, reportedOffset);
    Ps2Decode decode;
    decode.reportedOffset = reportedOffset;
    readPs2Geometry(worldStream, blockBase, mesh, decode);
    pcBlock.resizeUninitialized(pcBlockLength(mesh));
    writePcGeometryInto(mesh, pcBlock.data());
    // The stated size comes from the decoded header, so a failure here leaves `mesh` and `pcBlock`
    // already overwritten.
    requireBlockInsideWorld(worldStream.size(), blockBase, mesh.header.blockSize, reportedOffset);
}

}  // namespace bsp
