/*
 * Feeds GLB files built in memory to readBlockEdits and checks either the edits that come back or
 * a fragment of the error text. Most inputs derive from the one-triangle file: changed alters its
 * JSON, patched overwrites four bytes of its container, and other tests cut it short or append to
 * it, while glbOfText wraps arbitrary text. For refused files, failure turns the outcome into a
 * string that the tests search. The expected messages quote indices, byte counts and names from
 * oneTriangle, so a change to that fixture has to be carried into them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gltf/block_edits.h"
#include "gltf/glb_fixtures.h"
#include "support/byte_order.h"
#include "support/errors.h"

// Damaged and rule-breaking files: each is refused with an InvalidGltf error that names the place.

namespace bsp {
namespace {

using test::Bytes;
using test::GlbBuilder;
using Json = nlohmann::json;

// One triangle in node 0 "block 0x40 slot 3": accessor 0 POSITION (float VEC3), 1 the u16
// indices, 2 TEXCOORD_0 (float VEC2), 3 COLOR_0 (normalized u8 VEC4); material 0 "material 7".
GlbBuilder oneTriangle() {
    // The order of the calls fixes the indices that the damage table uses; every array gets one
    // view and one accessor, so both share a number. In the BIN data the positions take bytes 0 to
    // 35, the indices 36 to 41, the texture coordinates 44 to 67 and the colours 68 to 79, 80
    // bytes in all.
    GlbBuilder file;
    const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t indices = file.integers(test::kU16, {0, 1, 2}, "SCALAR");
    const std::size_t uvs = file.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const std::size_t colours = file.integers(test::kU8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "VEC4", true);
    const std::size_t material = file.material(7);
    // Error texts place a primitive by the mesh's index, "mesh 0", so this name does not show up
    // in them.
    const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, indices, material, uvs, colours)}, "mesh name");
    file.node({{"name", "block 0x40 slot 3"}, {"mesh", mesh}});
    return file;
}

// The file of oneTriangle() with `change` made to its whole JSON (buffers included).
Bytes changed(const std::function<void(Json&)>& change) {
    // glb() is not used here because it writes "buffers" itself, after any edit, and would undo a
    // change made to them. The BIN bytes stay as they were, so a change to an offset, count or
    // length makes the JSON disagree with the data.
    const GlbBuilder file = oneTriangle();
    Json json = file.json;
    json["buffers"] = Json::array({{{"byteLength", file.bin.size()}}});
    change(json);
    return test::glbFile(json.dump(), file.bin);
}

// The message of the InvalidGltf error that reading `file` ends in; something else names itself.
std::string failure(const Bytes& file) {
    try {
        readBlockEdits(file);
    } catch (const ConvertError& error) {
        if (error.kind() != ErrorKind::InvalidGltf) return std::string("an error of another kind: ") + error.what();
        return error.what();
    }
    // No expected fragment occurs in this text, so a file that is accepted by mistake fails the
    // comparison in the caller.
    return "no error";
}

TEST(GlbReader, TheUndamagedFileReads) {
    // The baseline for the damaged cases: if this file did not read, their errors could come from
    // the fixture and not from the damage.
    const std::vector<BlockEdit> edits = readBlockEdits(oneTriangle().glb());
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].slot, 3);
    EXPECT_EQ(edits[0].nodeName, "block 0x40 slot 3");
    ASSERT_EQ(edits[0].vertices.size(), 3u);
    // Floats are compared as bit patterns, so the match is exact; 0x3F800000 is 1.0f, which makes
    // this vertex (1, 0, 0).
    EXPECT_EQ(edits[0].vertices[1].position, (std::array<std::uint32_t, 3>{0x3F800000, 0, 0}));
    EXPECT_EQ(edits[0].vertices[2].uv, (std::array<std::uint32_t, 2>{0, 0x3F800000}));
    // The twelve colour bytes split into groups of four, and the third vertex owns the last group.
    EXPECT_EQ(edits[0].vertices[2].colour, (std::array<std::uint8_t, 4>{9, 10, 11, 12}));
    ASSERT_EQ(edits[0].primitives.size(), 1u);
    EXPECT_EQ(edits[0].primitives[0].where, "node \"block 0x40 slot 3\", mesh 0, primitive 0");
    EXPECT_EQ(edits[0].primitives[0].materialId, 7);
    EXPECT_EQ(edits[0].primitives[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// Objects and arrays nest up to 64 deep (the top level is 1); brackets inside strings, behind
// escaped quotes too, do not count.
TEST(GlbReader, NestingIsCountedUpToItsLimit) {
    // Inserts text just before the closing brace of the dumped object, so the extras reach the
    // reader exactly as spelled. The text has to be a complete JSON value, since the buffers are
    // inserted behind it in the same way.
    const auto withExtras = [](const std::string& extras) {
        const GlbBuilder file = oneTriangle();
        std::string json = file.json.dump();
        json.insert(json.size() - 1, ",\"extras\":" + extras);
        Json buffers = Json::array({{{"byteLength", file.bin.size()}}});
        json.insert(json.size() - 1, ",\"buffers\":" + buffers.dump());
        return test::glbFile(json, file.bin);
    };
    // The top-level object is level 1, so 63 arrays inside it reach level 64, the deepest that is
    // accepted.
    EXPECT_EQ(readBlockEdits(withExtras(std::string(63, '[') + std::string(63, ']'))).size(), 1u);
    // The extras are one JSON string: an escaped quote, 200 opening brackets and a brace. A
    // counter that took the escaped quote for the end of the string would count the brackets and
    // refuse the file.
    EXPECT_EQ(readBlockEdits(withExtras("\"\\\"" + std::string(200, '[') + "{\"")).size(), 1u);
    // One array more gives 1 + 64 = 65 levels.
    EXPECT_NE(failure(withExtras(std::string(64, '[') + std::string(64, ']'))).find("nested more than 64 deep"), std::string::npos);
}

// Chunks of unknown types after the JSON and BIN chunks are skipped; bytes after the length that
// the header states are not read.
TEST(GlbReader, UnknownChunksAndBytesPastTheStatedLengthAreSkipped) {
    Bytes file = oneTriangle().glb();
    const Bytes plain = file;
    // A whole chunk: data length 4 in little-endian order, the type "XTRA", then the four data
    // bytes.
    const Bytes extra = {4, 0, 0, 0, 'X', 'T', 'R', 'A', 1, 2, 3, 4};
    file.insert(file.end(), extra.begin(), extra.end());
    // The header is updated between the two additions, so the stated length covers the extra chunk
    // but not the single byte that follows.
    storeU32(file.data() + 8, static_cast<std::uint32_t>(file.size()));
    file.push_back(0xEE);  // past the stated length
    const std::vector<BlockEdit> edits = readBlockEdits(file);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].primitives.at(0).indices, readBlockEdits(plain).at(0).primitives.at(0).indices);
}

TEST(GlbReader, FileCutAtEveryChunkBoundaryIsRefused) {
    const Bytes whole = oneTriangle().glb();
    // The JSON data starts at 20, after the 12-byte file header and the 8-byte chunk header, and
    // its padded length is stored at offset 12. Adding the next chunk header's 8 bytes gives the
    // start of the BIN data.
    const std::uint32_t jsonEnd = 20 + loadU32(whole.data() + 12);
    const std::uint32_t binStart = jsonEnd + 8;
    // Each length is tried with up to two headers, because a stated length that is too long is
    // refused before the chunks are looked at; only a corrected header lets the reader get as far
    // as the cut itself.
    struct Cut {
        std::size_t length;
        const char* asStated;  // the header's length left as it was
        const char* asCut;     // the header's length made the cut file's
    };
    // The lengths sit on and beside the boundaries. With a corrected header, 12 and 19 lack a full
    // first chunk header, 20 has that header but no data, and jsonEnd leaves valid JSON whose
    // buffer 0 has no BIN chunk. Four bytes further there is half a chunk header, at binStart a
    // header without data, and the last cut is one data byte short.
    const Cut cuts[] = {
        {0, "the GLB header at offset 0x0 (12 bytes) reaches past the end of the file", nullptr},
        {11, "the GLB header", nullptr},
        {12, "past the end of the file", "leaves no room for the JSON chunk"},
        {19, "past the end of the file", "leaves no room for the JSON chunk"},
        {20, "past the end of the file", "chunk 0 at offset 0xC: its length"},
        {jsonEnd - 1, "past the end of the file", "chunk 0 at offset 0xC: its length"},
        {jsonEnd, "past the end of the file", "buffer 0 is the BIN chunk, and the file has none"},
        {jsonEnd + 4, "past the end of the file", "the chunk 1 header at offset"},
        {binStart, "past the end of the file", "chunk 1 at offset"},
        {whole.size() - 1, "past the end of the file", "chunk 1 at offset"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut.length));
        Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.length));
        std::string message = failure(file);
        EXPECT_NE(message.find(cut.asStated), std::string::npos) << message;
        // The length field takes up bytes 8 to 11, so files of 0 and 11 bytes cannot hold it and
        // the store below would write past their end. Their null asCut ends the case here.
        if (!cut.asCut) continue;
        storeU32(file.data() + 8, static_cast<std::uint32_t>(file.size()));
        message = failure(file);
        EXPECT_NE(message.find(cut.asCut), std::string::npos) << message;
    }
}

// The file is a function, so it is built when its case runs, under that case's trace.
struct Damage {
    const char* name;
    std::function<Bytes()> file;
    std::string message;  // a part of the error's message
};

// The text need not be valid JSON, and the empty bin means that no BIN chunk follows it.
Bytes glbOfText(const std::string& json) { return test::glbFile(json, {}); }

// Overwrites four bytes without changing the size, so offset + 4 must lie within the file. The
// table uses offsets 0 (magic), 4 (version), 12 (length of the JSON chunk) and 16 (its type).
Bytes patched(std::size_t offset, std::uint32_t value) {
    Bytes file = oneTriangle().glb();
    storeU32(file.data() + offset, value);
    return file;
}

// The place as the reader spells it for the fixture's one primitive; TheUndamagedFileReads expects
// the same text in the where field.
const std::string kPrimitive = "node \"block 0x40 slot 3\", mesh 0, primitive 0";

TEST(GlbReader, DamagedFilesAreRefusedNamingThePlace) {
    // Well-formed JSON apart from its depth, so the nesting limit has to be what refuses it and
    // not a syntax error.
    const std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(20000, '[') +
                             std::string(20000, ']') + "}";
    // A case makes one fault and keeps the rest plausible, so that the intended check is the one
    // that answers. The numbers follow from the fixture: four VEC3 floats need 48 bytes of a
    // 36-byte view, and three from byte 4 end at 40. For VEC3 texture coordinates the count drops
    // to 2, because two of them fill the 24-byte view exactly where three would need 36; the
    // message is then about the count.
    const std::vector<Damage> damages = {
        // The container.
        {"magic", [] { return patched(0, fourCC("glTB")); }, "does not start with the GLB magic \"glTF\""},
        {"version", [] { return patched(4, 1); }, "GLB header: version 1"},
        {"JSON chunk length past the end", [] { return patched(12, 0x7FFFFFF0); },
         "chunk 0 at offset 0xC: its length 2147483632 reaches past the end"},
        {"BIN chunk first", [] { return patched(16, fourCC("BIN\0")); }, "chunk 0 at offset 0xC is not the JSON chunk"},
        // The JSON chunk.
        {"syntax", [] { return glbOfText("{\"asset\":"); }, "JSON chunk: [json.exception.parse_error"},
        {"not UTF-8", [] { return glbOfText("{\"asset\":\"\xFF\"}"); }, "JSON chunk: [json.exception.parse_error"},
        {"nested 20000 deep", [&] { return glbOfText(deep); }, "JSON chunk: objects and arrays are nested more than 64 deep"},
        {"top level", [] { return glbOfText("[1,2]"); }, "JSON chunk: the top level is not an object"},
        // Buffers and buffer views.
        {"external file", [] { return changed([](Json& j) { j["buffers"][0]["uri"] = "blocks.bin"; }); },
         "buffer 0 names the external file \"blocks.bin\""},
        {"second buffer without uri",
         [] { return changed([](Json& j) { j["buffers"].push_back({{"byteLength", 4}}); j["bufferViews"][0]["buffer"] = 1; }); },
         "buffer 1 has no \"uri\""},
        {"data URI not base64",
         [] { return changed([](Json& j) { j["buffers"][0]["uri"] = "data:application/octet-stream;base64,AA@A"; }); },
         "buffer 0: its data: URI holds characters that are not base64"},
        {"buffer longer than the BIN chunk", [] { return changed([](Json& j) { j["buffers"][0]["byteLength"] = 1000; }); },
         "buffer 0: its byteLength 1000 is more than the"},
        {"view past its buffer", [] { return changed([](Json& j) { j["bufferViews"][0]["byteOffset"] = 90; }); },
         "bufferView 0: bytes 90 + 36 reach past the end of its buffer"},
        {"stride not a multiple of 4", [] { return changed([](Json& j) { j["bufferViews"][0]["byteStride"] = 13; }); },
         "bufferView 0: byteStride 13 is not a multiple of 4"},
        {"stride shorter than an element", [] { return changed([](Json& j) { j["bufferViews"][0]["byteStride"] = 8; }); },
         "accessor 0: its elements of 12 bytes are longer than the byteStride 8 of bufferView 0"},
        {"negative offset", [] { return changed([](Json& j) { j["bufferViews"][1]["byteOffset"] = -4; }); },
         "bufferView 1: \"byteOffset\" is not a whole number >= 0"},
        {"missing view", [] { return changed([](Json& j) { j["accessors"][0]["bufferView"] = 9; }); },
         "bufferView 9 (of accessor 0) does not exist (the file has 4)"},
        // Accessors.
        {"accessor past its view", [] { return changed([](Json& j) { j["accessors"][0]["count"] = 4; }); },
         "accessor 0: 4 elements from byte 0 reach past the end of bufferView 0 (36 bytes)"},
        {"accessor offset past its view", [] { return changed([](Json& j) { j["accessors"][0]["byteOffset"] = 4; }); },
         "accessor 0: 3 elements from byte 4 reach past the end of bufferView 0"},
        {"count as a string", [] { return changed([](Json& j) { j["accessors"][0]["count"] = "3"; }); },
         "accessor 0: \"count\" is not a whole number >= 0"},
        {"unknown component type", [] { return changed([](Json& j) { j["accessors"][0]["componentType"] = 5124; }); },
         "accessor 0: unknown componentType 5124"},
        {"matrix type", [] { return changed([](Json& j) { j["accessors"][2]["type"] = "MAT4"; }); },
         "accessor 2: type \"MAT4\" is not read"},
        {"sparse", [] { return changed([](Json& j) { j["accessors"][0]["sparse"] = {{"count", 1}}; }); },
         "accessor 0 is sparse"},
        {"4e9 zeros",
         [] { return changed([](Json& j) { j["accessors"][0].erase("bufferView"); j["accessors"][0]["count"] = 4000000000u; }); },
         "accessor 0 has no bufferView and 4000000000 elements"},
        {"zeros past the work limit",
         [] {
             // Without a bufferView the count is not bounded by any stored bytes, so a tiny file
             // can ask for 1 << 24 = 16777216 vertices. That is below the count of the case above,
             // which is refused at the accessor; this one is refused at the primitive.
             return changed([](Json& j) {
                 j["accessors"][0].erase("bufferView");
                 j["accessors"][0]["count"] = 1u << 24;
                 // The other attributes go, since their 3 elements would disagree with the new
                 // vertex count.
                 j["meshes"][0]["primitives"][0]["attributes"] = {{"POSITION", 0}};
             });
         },
         kPrimitive + ": its 16777216 vertices would take the edits past"},
        {"missing accessor", [] { return changed([](Json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 10; }); },
         "accessor 10 (POSITION of " + kPrimitive + ") does not exist (the file has 4)"},
        // Primitives.
        {"positions not float", [] { return changed([](Json& j) { j["accessors"][0]["componentType"] = 5123; }); },
         kPrimitive + ": POSITION (accessor 0, VEC3 of 5123 (unsigned short)) is not float VEC3"},
        {"no POSITION", [] { return changed([](Json& j) { j["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); }); },
         kPrimitive + " has no POSITION"},
        {"signed indices", [] { return changed([](Json& j) { j["accessors"][1]["componentType"] = 5122; }); },
         kPrimitive + ": indices (accessor 1, SCALAR of 5122 (signed short)) is not SCALAR of unsigned"},
        {"indices not whole triangles", [] { return changed([](Json& j) { j["accessors"][1]["count"] = 2; }); },
         kPrimitive + ": 2 indices are not whole triangles"},
        {"index past the vertices",
         [] {
             // With two positions left, the vertices are 0 and 1, so the last of the indices 0, 1,
             // 2 points past them. The attributes shrink to POSITION so that differing counts do
             // not get reported instead.
             return changed([](Json& j) {
                 j["accessors"][0]["count"] = 2;
                 j["meshes"][0]["primitives"][0]["attributes"] = {{"POSITION", 0}};
             });
         },
         kPrimitive + ": index 2 names vertex 2 of 2"},
        {"attribute counts differ", [] { return changed([](Json& j) { j["accessors"][2]["count"] = 2; }); },
         kPrimitive + ": TEXCOORD_0 (accessor 2, VEC2 of 5126 (float)) has 2 elements, POSITION has 3"},
        {"colours not normalized", [] { return changed([](Json& j) { j["accessors"][3].erase("normalized"); }); },
         kPrimitive + ": COLOR_0 (accessor 3, VEC4 of 5121 (unsigned byte)) is not VEC3 or VEC4"},
        {"texture coordinates VEC3", [] { return changed([](Json& j) { j["accessors"][2]["type"] = "VEC3"; j["accessors"][2]["count"] = 2; }); },
         kPrimitive + ": TEXCOORD_0 (accessor 2, VEC3 of 5126 (float)) has 2 elements"},
        {"strip", [] { return changed([](Json& j) { j["meshes"][0]["primitives"][0]["mode"] = 5; }); },
         kPrimitive + ": mode 5 is not triangles"},
        {"unknown material name", [] { return changed([](Json& j) { j["materials"][0]["name"] = "stone"; }); },
         "material 0 (\"stone\") of " + kPrimitive + " is not named \"material <id>\""},
        {"material id past 65535", [] { return changed([](Json& j) { j["materials"][0]["name"] = "material 65536"; }); },
         "material 0 (\"material 65536\") of " + kPrimitive},
        {"material with more text", [] { return changed([](Json& j) { j["materials"][0]["name"] = "old material 3"; }); },
         "material 0 (\"old material 3\") of " + kPrimitive},
        {"no material", [] { return changed([](Json& j) { j["meshes"][0]["primitives"][0].erase("material"); }); },
         kPrimitive + " has no material"},
        {"missing material", [] { return changed([](Json& j) { j["meshes"][0]["primitives"][0]["material"] = 5; }); },
         "material 5 (of " + kPrimitive + ") does not exist (the file has 1)"},
        {"missing mesh", [] { return changed([](Json& j) { j["nodes"][0]["mesh"] = 3; }); },
         "mesh 3 (of node \"block 0x40 slot 3\") does not exist (the file has 1)"},
        {"missing buffer", [] { return changed([](Json& j) { j["bufferViews"][0]["buffer"] = 2; }); },
         "buffer 2 (of bufferView 0) does not exist (the file has 1)"},
        // Nodes.
        {"name not a string", [] { return changed([](Json& j) { j["nodes"][0]["name"] = 5; }); }, "node 0: \"name\" is not a string"},
        {"mesh not a whole number", [] { return changed([](Json& j) { j["nodes"][0]["mesh"] = 0.5; }); },
         "node \"block 0x40 slot 3\": \"mesh\" is not a whole number >= 0"},
        {"mesh without a slot", [] { return changed([](Json& j) { j["nodes"][0]["name"] = "rock"; }); },
         "node \"rock\" has a mesh, and neither it nor a node above it names an entry slot"},
        {"child past the nodes", [] { return changed([](Json& j) { j["nodes"][0]["children"] = {9}; }); },
         "node \"block 0x40 slot 3\": child 9 does not exist (the file has 1 nodes)"},
        {"two parents",
         [] {
             // The fixture's node is 0, so these become nodes 1 and 2, and both claim node 0 as a
             // child.
             return changed([](Json& j) {
                 j["nodes"].push_back({{"name", "p"}, {"children", {0}}});
                 j["nodes"].push_back({{"name", "q"}, {"children", {0}}});
             });
         },
         "node \"block 0x40 slot 3\" (node 0) is a child of both node \"p\" and node \"q\""},
        {"own child", [] { return changed([](Json& j) { j["nodes"][0]["children"] = {0}; }); },
         "node \"block 0x40 slot 3\" is on a cycle of children"},
        {"cycle of two",
         [] {
             // The new nodes are 1 and 2 and name each other as children. Node 0 stays outside the
             // cycle, so the reader has to find one that its first node does not lead to.
             return changed([](Json& j) {
                 j["nodes"].push_back({{"name", "a"}, {"children", {2}}});
                 j["nodes"].push_back({{"name", "b"}, {"children", {1}}});
             });
         },
         "node \"a\" is on a cycle of children"},
        {"matrix of 15", [] { return changed([](Json& j) { j["nodes"][0]["matrix"] = Json(std::vector<double>(15, 1.0)); }); },
         "node \"block 0x40 slot 3\": \"matrix\" is not an array of 16 numbers"},
        {"matrix and translation",
         [] {
             // Sixteen numbers make the matrix pass the check that the case of 15 fails, which
             // leaves the clash with the translation to be reported.
             return changed([](Json& j) {
                 j["nodes"][0]["matrix"] = Json(std::vector<double>(16, 1.0));
                 j["nodes"][0]["translation"] = {1, 2, 3};
             });
         },
         "node \"block 0x40 slot 3\" has both a matrix and a translation"},
        {"rotation with a string", [] { return changed([](Json& j) { j["nodes"][0]["rotation"] = {0, 0, 0, "1"}; }); },
         "node \"block 0x40 slot 3\": \"rotation\" element 3 is not a number"},
    };
    for (const Damage& damage : damages) {
        // The trace puts the case's name into a failure's output, and EXPECT lets the remaining
        // cases run after one has failed.
        SCOPED_TRACE(damage.name);
        const std::string message = failure(damage.file());
        EXPECT_NE(message.find(damage.message), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace bsp
