/*
 * Wraps finished bytes as a replacement, raises the error for one that was not met, and measures
 * how much of the world a replaced block takes up.
 */
#include "world/block_replacements.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/pc_geometry_reader.h"
#include "world/ps2_geometry.h"
#include "world/world_format.h"

namespace bsp {

BlockReplacement fixedReplacement(ByteBuffer block) {
    // std::function needs a copyable callable, so copies of the replacement share this one buffer,
    // which lives as long as the last of them.
    auto bytes = std::make_shared<const ByteBuffer>(std::move(block));
    BlockReplacement replacement;
    replacement.length = static_cast<std::uint32_t>(bytes->size());
    replacement.write = [bytes](std::span<std::uint8_t> out) {
        if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size());
    };
    return replacement;
}

void failReplacementNotMet(std::uint32_t blockBase) {
    throw ConvertError(ErrorKind::InvalidGltf, "the block at offset " + hexOffset(blockBase) +
                                                   " was to be replaced, but no entry slot leads the conversion to it");
}

std::optional<std::uint32_t> replacedExtent(std::span<const std::uint8_t> world, std::uint32_t blockBase) {
    // An empty marker compares unequal, so a block whose marker lies outside the world goes on to
    // the PC check.
    const std::optional<std::uint32_t> marker = u32Inside(world, std::uint64_t{blockBase} + kBlockMarkerOffset);
    if (marker == kPs2BlockMarker) return ps2BlockLength(loadU16(world.data() + blockBase + kPs2BlockSizeOffset));
    if (pcBlockShapeFault(world, blockBase)) return std::nullopt;
    // The shape check has seen the stated length inside the world.
    const std::uint64_t padded = (std::uint64_t{loadU32(world.data() + blockBase + kPcLengthOffset)} + 15) / 16 * 16;
    // A stated length of 100 pads to 112, but gives 104 when the world ends 104 bytes after
    // `blockBase`.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(padded, world.size() - blockBase));
}

}  // namespace bsp
