#include "world/world_format.h"

#include <string>

#include "support/errors.h"

namespace bsp {

WorldHeader WorldHeader::parse(std::span<const std::uint8_t, kWorldHeaderBytes> bytes) {
    const std::uint8_t* p = bytes.data();
    WorldHeader header;
    header.magic = loadU32(p + 0);
    header.word1 = loadU32(p + 4);
    header.word2 = loadU32(p + 8);
    header.tableOffset = loadU32(p + 12);
    header.word4 = loadU32(p + 16);
    header.entryCount = loadI32(p + 20);
    header.word6 = loadU32(p + 24);
    header.word7 = loadU32(p + 28);
    return header;
}

void WorldHeader::store(std::span<std::uint8_t, kWorldHeaderBytes> bytes) const {
    std::uint8_t* p = bytes.data();
    storeU32(p + 0, magic);
    storeU32(p + 4, word1);
    storeU32(p + 8, word2);
    storeU32(p + 12, tableOffset);
    storeU32(p + 16, word4);
    storeU32(p + 20, static_cast<std::uint32_t>(entryCount));
    storeU32(p + 24, word6);
    storeU32(p + 28, word7);
}

WorldHeader readWorldHeader(std::span<const std::uint8_t> world) {
    if (world.size() < kWorldHeaderBytes)
        throw ConvertError(ErrorKind::BadWorld, "the world is truncated: it is " + std::to_string(world.size()) +
                                                    " bytes long, shorter than its " +
                                                    std::to_string(kWorldHeaderBytes) + "-byte header");
    const WorldHeader header = WorldHeader::parse(world.first<kWorldHeaderBytes>());
    if (header.entryCount > 0 && header.slotOffset(header.entryCount) > world.size())
        throw ConvertError(ErrorKind::BadWorld, "the world is truncated: its entry table at offset " +
                                                    hexOffset(header.tableOffset) + " with " +
                                                    std::to_string(header.entryCount) +
                                                    " entries runs past its end (the world is " +
                                                    hexOffset(world.size()) + " bytes long)");
    return header;
}

}  // namespace bsp
