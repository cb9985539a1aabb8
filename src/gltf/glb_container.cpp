/*
 * Splits a .glb into views of its JSON and BIN chunks without copying them. The header is checked
 * first; then a second reader, confined to the stated length, walks the chunks in order, and a
 * chunk's place in that order decides whether its type is allowed there. The spans returned are
 * valid only as long as the caller's bytes.
 */
#include "gltf/glb_container.h"

#include <string>

#include "support/bounded_reader.h"
#include "support/byte_order.h"
#include "support/errors.h"

namespace bsp {

namespace {

[[noreturn]] void fail(const std::string& message) { throw ConvertError(ErrorKind::InvalidGltf, message); }

}  // namespace

GlbChunks readGlbContainer(std::span<const std::uint8_t> glb) {
    BoundedReader header(glb, ErrorKind::InvalidGltf, "file");
    const std::uint8_t* fields = header.take(kGlbHeaderBytes, "GLB header");
    if (loadU32(fields) != kGlbMagic) fail("the file does not start with the GLB magic \"glTF\"");
    const std::uint32_t version = loadU32(fields + 4);
    if (version != kGlbVersion) fail("GLB header: version " + std::to_string(version) + " (only version 2 is read)");
    const std::uint32_t length = loadU32(fields + 8);
    if (length > glb.size()) {
        fail("GLB header: the total length " + std::to_string(length) + " is past the end of the file (" +
             std::to_string(glb.size()) + " bytes)");
    }
    // A 12-byte header and an 8-byte chunk header make 20 the least length. From there on the loop
    // below runs at least once, so the JSON chunk is either found or its absence reported.
    if (length < kGlbHeaderBytes + kGlbChunkHeaderBytes) {
        fail("GLB header: the total length " + std::to_string(length) + " leaves no room for the JSON chunk");
    }

    // Chunks up to the total length that the header states.
    BoundedReader reader(glb.first(length), ErrorKind::InvalidGltf, "file (as long as its GLB header says)");
    reader.seek(kGlbHeaderBytes);
    GlbChunks chunks;
    for (std::uint32_t index = 0; reader.position() < length; ++index) {
        const std::string name = "chunk " + std::to_string(index);
        const std::uint64_t at = reader.position();
        const std::uint8_t* chunkHeader = reader.take(kGlbChunkHeaderBytes, (name + " header").c_str());
        const std::uint32_t chunkLength = loadU32(chunkHeader);
        const std::uint32_t type = loadU32(chunkHeader + 4);
        // The position is already past the chunk's header and within the length, so the
        // subtraction cannot wrap.
        if (chunkLength > length - reader.position()) {
            fail(name + " at offset " + hexOffset(at) + ": its length " + std::to_string(chunkLength) +
                 " reaches past the end of the file (" + std::to_string(length) + " bytes)");
        }
        const std::span<const std::uint8_t> data(reader.take(chunkLength, name.c_str()), chunkLength);
        if (index == 0) {
            if (type != kGlbJsonChunk) fail(name + " at offset " + hexOffset(at) + " is not the JSON chunk");
            chunks.json = data;
        } else if (type == kGlbJsonChunk) {
            fail(name + " at offset " + hexOffset(at) + " is a second JSON chunk");
        } else if (type == kGlbBinChunk) {
            // Index 1 is the one place for BIN, so a second BIN chunk, or one after a chunk of
            // another type, is refused as well.
            if (index != 1) fail(name + " at offset " + hexOffset(at) + ": a BIN chunk that does not follow the JSON chunk");
            chunks.bin = data;
        }
        // Chunks of other types are skipped.
    }
    return chunks;
}

}  // namespace bsp
