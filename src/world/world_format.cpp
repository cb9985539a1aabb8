#include "world/world_format.h"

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

}  // namespace bsp
