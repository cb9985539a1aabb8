// The library's public functions held against the console program built on them: for the same
// file, the same saved bytes, the same warnings, errors, exports and counts as the program writes
// and prints. Only the public headers are used for the calls under test (and the front ends'
// reports, to render an inspection as the program prints it).
#include "bspconvert/bspconvert.h"
#include "bspconvert/file_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "reports/info_report.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using worldgen::f32Bits;

// The program run in `dir` with `arguments`.
test::ProgramResult runConverter(const test::TempDir& dir, const std::vector<std::string>& arguments) {
    // The folder is the program's working directory, so tests pass bare file names and expect the
    // same bare names back in its messages.
    return test::runProgram(test::converterPath(), arguments, {dir.path()});
}

// A line of the program's report on standard error: "bspconvert: <word>: <file>: <text>".
std::string reportLine(const std::string& word, const std::string& file, const std::string& text) {
    // The line ends in "\r\n", which matters because the tests compare the whole of standard error
    // and not just a part of it.
    return "bspconvert: " + word + ": " + file + ": " + text + "\r\n";
}

// The name the program saves a converted "<stem>.bsp" under, in the same folder.
std::string savedName(const std::string& input) { return input.substr(0, input.rfind('.')) + "_pc.bsp"; }

// Whether two byte strings are equal, said without printing megabytes when they are not.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
    // The scan stops at the end of the shorter string, so when one is a prefix of the other the
    // shorter length is reported: 10 bytes against 12 with equal beginnings differ at byte 10.
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << " expected; the first difference at byte " << at;
}

// Reads four bytes with the lowest first, without help from the library under test. at() throws
// when the position is out of range, so a short buffer fails the test instead of being read past
// its end.
std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// A PS2 block of one material whose packets make strips of the given vertex counts.
worldgen::Ps2BlockSpec stripSpec(std::vector<std::uint32_t> packetSizes, std::uint32_t seed = 1) {
    // An empty list is allowed and gives one material without packets, which worldWithBadBlocks()
    // relies on. The seed advances per packet, so packets of equal size are built from different
    // seeds.
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {f32Bits(10.0f), f32Bits(20.0f), f32Bits(30.0f)};
    worldgen::Ps2MaterialSpec material;
    for (std::uint32_t n : packetSizes) material.packets.push_back(worldgen::makeStripPacket(n, seed++));
    spec.materials = {material};
    return spec;
}

// A world whose table has one slot for each block, in order.
Bytes worldOfBlocks(const std::vector<Bytes>& blocks) {
    // All the blocks are appended first, then a record for each, then the table, so slot i always
    // leads to block i.
    worldgen::GeneratedWorld image;
    std::vector<std::uint32_t> bases;
    for (const Bytes& block : blocks) bases.push_back(image.append(block));
    std::vector<std::uint32_t> slots;
    for (std::uint32_t base : bases) slots.push_back(image.appendRecord(base));
    image.appendTable(slots);
    return image.bytes;
}

// Three PS2 blocks: one that converts, one whose second packet has a negative vertex count, and
// one of a single material without packets (no triangles).
Bytes worldWithBadBlocks() {
    // Only the second packet is damaged, so the error arises after a good packet of the same block
    // has already been passed.
    worldgen::Ps2BlockSpec broken = stripSpec({4, 4}, 7);
    broken.materials[0].packets[1].countOverride = -7;
    worldgen::Ps2BlockSpec empty = stripSpec({});
    return worldOfBlocks({worldgen::buildPs2Block(stripSpec({6, 3})), worldgen::buildPs2Block(broken),
                          worldgen::buildPs2Block(empty)});
}

// A world with a block of another kind, and slots whose record or block lies past the end.
Bytes worldWithSlotsPastTheEnd(bool withPs2Block) {
    // The first slot names the other block and the second is a record offset past the end. The
    // third is either a good PS2 block, for one slot skipped and one block converted, or a record
    // that points past the end, for two skipped and none converted.
    worldgen::GeneratedWorld image;
    const std::uint32_t other = image.append(Bytes(96, 0x33));
    std::vector<std::uint32_t> slots = {image.appendRecord(other), 0x7FFFFFF0u};
    if (withPs2Block) {
        slots.push_back(image.appendRecord(image.append(worldgen::buildPs2Block(stripSpec({5})))));
    } else {
        slots.push_back(image.appendRecord(0x7FFFFFF0u));
    }
    image.appendTable(slots);
    return image.bytes;
}

Bytes randomWorld(std::uint32_t seed, std::uint64_t megabytes, std::uint32_t ps2Blocks) {
    // The shift turns megabytes into bytes: 6 becomes 6291456. The size is 64 bits wide, so the
    // shift is not done in 32.
    return worldgen::makeRandomWorld({.seed = seed, .targetBytes = megabytes << 20, .ps2Blocks = ps2Blocks});
}

// In the tests below, 0 is matched with a program run that has no --threads argument.
bspconvert::Options onThreads(unsigned threads) {
    bspconvert::Options options;
    options.threads = threads;
    return options;
}

// `options` with a sink that appends each piece to `joined` and counts the pieces in `pieces`.
bspconvert::Options sinkingInto(bspconvert::Options options, Bytes& joined, std::size_t* pieces = nullptr) {
    // The sink keeps a reference to `joined` and the pointer to the counter, so both must outlive
    // the options returned. Each piece is copied out at once, because the span only views bytes
    // that belong to the caller of the sink.
    options.sink = [&joined, pieces](std::span<const std::uint8_t> piece) {
        joined.insert(joined.end(), piece.begin(), piece.end());
        if (pieces != nullptr) ++*pieces;
    };
    return options;
}

// The remarks as "<word>: <text>" lines, to compare two conversions' remarks at once.
std::vector<std::string> remarkLines(const bspconvert::Conversion& conversion) {
    std::vector<std::string> lines;
    for (const bspconvert::Remark& remark : conversion.remarks) lines.push_back(remark.word + ": " + remark.text);
    return lines;
}

// The kind and message of the bspconvert::Error that `call` throws; nothing when it returns.
template <typename Call>
std::optional<std::pair<std::string, std::string>> errorOf(Call&& call) {
    // The strings are copied out before the exception is gone. Other exception types are not
    // caught, so they fail the calling test instead of being taken for a library error.
    try {
        call();
    } catch (const bspconvert::Error& error) {
        return std::pair<std::string, std::string>(error.kind(), error.what());
    }
    return std::nullopt;
}

// The lines a text is cut into at "\r" and "\n", without empty ones.
std::vector<std::string> linesOf(const std::string& text) {
    // Both characters end a line, so "a\r\nb" gives "a" and "b", and the empty piece between the
    // two characters is dropped. This also separates lines that are ended by "\r" alone.
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            line.push_back(c);
        } else if (!line.empty()) {
            lines.push_back(std::move(line));
            // A string that was moved from has an unspecified value; clearing it makes sure that
            // the next line starts empty.
            line.clear();
        }
    }
    // The text may end without a line break, and its last line still counts.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The percents of the program's "Processing: %3d %% complete" lines, in order.
std::vector<unsigned> processingPercents(const std::string& out) {
    std::vector<unsigned> percents;
    for (const std::string& line : linesOf(out)) {
        if (line.rfind("Processing:", 0) != 0) continue;
        unsigned percent = 0;
        char rest[16] = {};
        // sscanf skips any run of blanks, so it yields the number but does not prove the layout.
        // The line is therefore printed again from that number and compared whole: 7 must read
        // "Processing:   7 % complete".
        EXPECT_EQ(std::sscanf(line.c_str(), "Processing: %u %% %15s", &percent, rest), 2) << line;
        EXPECT_STREQ(rest, "complete") << line;
        char expected[40];
        std::snprintf(expected, sizeof expected, "Processing: %3u %% complete", percent);
        EXPECT_EQ(line, expected);
        percents.push_back(percent);
    }
    return percents;
}

// The program's --info --json array for `files` in `dir`, which must all be readable worlds.
nlohmann::json programInfo(const test::TempDir& dir, const std::vector<std::string>& files) {
    // The array has one object per file in the order of the arguments, so callers index it in step
    // with their own list. The size is only expected here, so callers assert it again before
    // indexing.
    std::vector<std::string> arguments = {"--info", "--json"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto info = runConverter(dir, arguments);
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(info.err, "");
    const nlohmann::json json = nlohmann::json::parse(info.out);
    EXPECT_TRUE(json.is_array());
    EXPECT_EQ(json.size(), files.size());
    return json;
}

struct NamedFile {
    std::string name;
    Bytes bytes;
};

// The sample world and a random world of several megabytes with many blocks, each plain and in
// the container.
std::vector<NamedFile> conversionInputs() {
    // The order matters to the test that uses this list: containers stand at the odd positions,
    // which is how it knows what inputWasContainer must be, and position 2 is the random world
    // with its 400 blocks.
    const Bytes sample = worldgen::makeSampleWorld();
    const Bytes random = randomWorld(5, 6, 400);
    return {{"sample.bsp", sample},
            {"sample_packed.bsp", test::containerOf(sample)},
            {"random.bsp", random},
            {"random_packed.bsp", test::containerOf(random)}};
}

// Converts the same bytes through the library and through the program, and requires equal output
// for each thread count and each way of calling. The counts in the result are checked against the
// program's own --info of the files before and after, so they are not merely compared with
// themselves.
TEST(BspconvertApi, ConvertFileSavesWhatTheProgramSaves) {
    const std::vector<NamedFile> inputs = conversionInputs();
    test::TempDir dir;
    std::vector<std::string> names;
    for (const NamedFile& input : inputs) {
        test::writeFile(dir / input.name, input.bytes);
        names.push_back(input.name);
    }
    // What the worlds hold, by the program's own report; the random world has as many PS2 blocks
    // as it was made with.
    const nlohmann::json before = programInfo(dir, names);
    ASSERT_EQ(before.size(), inputs.size());
    EXPECT_EQ(before[2].at("ps2Blocks"), 400);
    EXPECT_GT(before[0].at("ps2Blocks"), 1);

    for (const unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::vector<std::string> arguments = {"--no-wait"};
        // For 0 the argument is left out, so the program's default is compared with the library's.
        if (threads != 0) arguments.insert(arguments.end(), {"--threads", std::to_string(threads)});
        arguments.insert(arguments.end(), names.begin(), names.end());
        const auto run = runConverter(dir, arguments);
        // Asserted, because the steps below read the files this run was to save.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");  // neither warning nor note for these worlds

        std::vector<std::string> saved;
        for (const std::string& name : names) saved.push_back(savedName(name));
        const nlohmann::json after = programInfo(dir, saved);
        ASSERT_EQ(after.size(), inputs.size());

        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(inputs[i].name);
            const Bytes programOutput = test::readFile(dir / saved[i]);
            const bspconvert::Conversion converted = bspconvert::convert(inputs[i].bytes, onThreads(threads));
            EXPECT_TRUE(sameBytes(converted.container, programOutput));
            EXPECT_TRUE(converted.remarks.empty());
            // conversionInputs() puts each container right after its plain world, hence the odd
            // positions.
            EXPECT_EQ(converted.inputWasContainer, i % 2 == 1);
            // The number converted must equal the PS2 blocks of the input and also the PC blocks
            // of the output, and no PS2 block may remain. A block that was dropped or left as it
            // was would break one of the three.
            EXPECT_EQ(converted.blocksConverted, before[i].at("ps2Blocks"));
            EXPECT_EQ(converted.blocksConverted, after[i].at("pcBlocks"));
            EXPECT_EQ(after[i].at("ps2Blocks"), 0);
            EXPECT_EQ(converted.slotsSkipped, before[i].at("entriesPastEnd"));
            EXPECT_EQ(converted.worldBytes, after[i].at("worldBytes"));
            // The container has 8 bytes ahead of its zlib stream, of which the u32 at 4 is the
            // size of the unpacked world. The assertion comes first since the iterator arithmetic
            // below needs those 8 bytes.
            ASSERT_GE(converted.container.size(), 8u);
            EXPECT_EQ(u32At(converted.container, 4), converted.worldBytes);
            EXPECT_EQ(test::zlibInflate(Bytes(converted.container.begin() + 8, converted.container.end())).size(),
                      converted.worldBytes);

            // The same handed to a sink in pieces.
            Bytes joined;
            std::size_t pieces = 0;
            // With a sink the result's container stays empty and the output exists only in the
            // pieces, but the remarks and counts must be as without one. How the output is divided
            // is left open: one piece is enough.
            const bspconvert::Conversion sunk =
                bspconvert::convert(inputs[i].bytes, sinkingInto(onThreads(threads), joined, &pieces));
            EXPECT_GE(pieces, 1u);
            EXPECT_TRUE(sameBytes(joined, programOutput));
            EXPECT_TRUE(sunk.container.empty());
            EXPECT_EQ(remarkLines(sunk), remarkLines(converted));
            EXPECT_EQ(sunk.inputWasContainer, converted.inputWasContainer);
            EXPECT_EQ(sunk.blocksConverted, converted.blocksConverted);
            EXPECT_EQ(sunk.slotsSkipped, converted.slotsSkipped);
            EXPECT_EQ(sunk.worldBytes, converted.worldBytes);

            // The same from a buffer that the conversion takes over, whole and to a sink.
            const auto bufferOf = [](const Bytes& bytes) {
                // A fresh copy is built for each call because the conversion takes the buffer
                // over. The input itself must survive for the later thread counts.
                bspconvert::ByteBuffer buffer;
                buffer.append(bytes.data(), bytes.size());
                return buffer;
            };
            const bspconvert::Conversion taken = bspconvert::convert(bufferOf(inputs[i].bytes), onThreads(threads));
            EXPECT_TRUE(sameBytes(taken.container, programOutput));
            EXPECT_EQ(taken.worldBytes, converted.worldBytes);
            Bytes takenJoined;
            bspconvert::convert(bufferOf(inputs[i].bytes), sinkingInto(onThreads(threads), takenJoined));
            EXPECT_TRUE(sameBytes(takenJoined, programOutput));
        }
    }
}

TEST(BspconvertApi, WarningsAndNotesAreTheTextsTheProgramPrints) {
    struct Case {
        std::string name;
        Bytes bytes;
        std::vector<std::string> words;  // how the program names each remark, in order
        std::int32_t blocksConverted;
        std::int32_t slotsSkipped;
    };
    // The order of the words is part of the check: the warning about skipped slots comes before
    // the note that nothing was converted. With the third slot a PS2 block, one slot is skipped
    // and one block converted, and the note is gone. The sample world's 4 blocks give no remark at
    // all.
    const Case cases[] = {
        {"no-ps2.bsp", test::worldWithoutPs2Blocks(), {"note"}, 0, 0},
        {"no-ps2-packed.bsp", test::containerOf(test::worldWithoutPs2Blocks()), {"note"}, 0, 0},
        {"two-skipped.bsp", worldWithSlotsPastTheEnd(false), {"warning", "note"}, 0, 2},
        {"one-skipped.bsp", worldWithSlotsPastTheEnd(true), {"warning"}, 1, 1},
        {"one-skipped-packed.bsp", test::containerOf(worldWithSlotsPastTheEnd(true)), {"warning"}, 1, 1},
        {"sample.bsp", worldgen::makeSampleWorld(), {}, 4, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / c.name, c.bytes);
        const auto run = runConverter(dir, {"--no-wait", c.name});
        ASSERT_EQ(run.exitStatus, 0) << run.err;

        const bspconvert::Conversion converted = bspconvert::convert(c.bytes);
        EXPECT_EQ(converted.blocksConverted, c.blocksConverted);
        EXPECT_EQ(converted.slotsSkipped, c.slotsSkipped);
        EXPECT_TRUE(sameBytes(converted.container, test::readFile(dir / savedName(c.name))));
        ASSERT_EQ(converted.remarks.size(), c.words.size());
        // The expected text is made from the library's own remarks and then compared with all of
        // standard error, so a message printed only by the program, or only returned by the
        // library, fails. For the sample world both must be empty.
        std::string expected;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(converted.remarks[i].word, c.words[i]);
            EXPECT_FALSE(converted.remarks[i].text.empty());
            expected += reportLine(converted.remarks[i].word, c.name, converted.remarks[i].text);
        }
        EXPECT_EQ(run.err, expected);
    }
}

TEST(BspconvertApi, FailuresAreErrorsOfTheKindAndMessageTheProgramReports) {
    const Bytes container = test::containerOf(worldgen::makeSampleWorld());
    Bytes corruptHeader = container;
    // Byte 8 is the first of the zlib stream. Its low four bits name the compression method, which
    // must be 8, so a zero is refused before anything is inflated.
    corruptHeader[8] = 0;
    Bytes corruptChecksum = container;
    // A zlib stream ends with the four bytes of its Adler-32 checksum, and the second to last is
    // among them. Inverting the byte always changes it, whatever it was, so the data inflates but
    // does not match.
    corruptChecksum[corruptChecksum.size() - 2] ^= 0xFF;

    worldgen::GeneratedWorld longTable;
    {
        // The bytes are replaced first, since header() then has to read the header of the new
        // world.
        longTable.bytes = test::worldWithoutPs2Blocks();
        WorldHeader header = longTable.header();
        header.entryCount = 3;  // one slot more than the world holds
        longTable.setHeader(header);
    }
    worldgen::Ps2BlockSpec negative = stripSpec({4, 4});
    negative.materials[0].packets[1].countOverride = -7;
    // The good block comes first, so the failure arises after a block that could be converted, and
    // the conversion as a whole must still fail.
    const Bytes badBlockWorld = worldOfBlocks({worldgen::buildPs2Block(stripSpec({5})), worldgen::buildPs2Block(negative)});
    worldgen::Ps2BlockSpec nan = stripSpec({3});
    nan.materials[0].uScaleBits = 0x7F800001;  // signalling NaN
    worldgen::Ps2BlockSpec overflow = stripSpec({3});
    // The largest finite f32 is both scale and offset, so a coordinate at the positive end of the
    // 16-bit range pushes the sum beyond what an f32 holds.
    const std::uint32_t largest = f32Bits(3.4028235e38f);
    overflow.positionScaleBits = {largest, largest, largest};
    overflow.positionOffsetBits = {largest, largest, largest};
    overflow.materials[0].packets[0].positions[0] = {32767, 32767, 32767};
    worldgen::GeneratedWorld tableFirst;
    {
        // Four bytes are reserved for a table of one slot ahead of the block, and filled in once
        // the record's offset is known. `table` is an offset and not a pointer, so it stays valid
        // while the image grows. The header is set by hand because the table does not lie at the
        // end.
        const std::uint32_t table = tableFirst.append(Bytes(4, 0));
        const std::uint32_t base = tableFirst.append(worldgen::buildPs2Block(stripSpec({3})));
        tableFirst.putU32(table, tableFirst.appendRecord(base));
        WorldHeader header = tableFirst.header();
        header.tableOffset = table;
        header.entryCount = 1;
        tableFirst.setHeader(header);
    }

    struct Case {
        std::string name;
        Bytes bytes;
        std::string kind;
        bool unreadable;  // no world can be read: --info and --gltf fail on it too
    };
    // The kind alone does not decide whether a file can be listed: the long table and the table
    // before its block are both an "invalid world", but only the first also stops --info and
    // --gltf. Bad geometry stops the conversion alone.
    const Case cases[] = {
        {"not-a-world.bsp", {'X', 'X', 'X', 'X', 'D', 'L', 'R', 'W', 0, 0, 0, 0}, "invalid world", true},
        {"empty.bsp", {}, "invalid world", true},
        {"three-bytes.bsp", {'D', 'L', 'R'}, "invalid world", true},
        {"short-container.bsp", Bytes(container.begin(), container.begin() + 6), "compressed data error", true},
        {"cut-container.bsp", Bytes(container.begin(), container.end() - 5), "compressed data error", true},
        {"corrupt-header.bsp", corruptHeader, "compressed data error", true},
        {"corrupt-checksum.bsp", corruptChecksum, "compressed data error", true},
        {"long-table.bsp", longTable.bytes, "invalid world", true},
        {"long-table-packed.bsp", test::containerOf(longTable.bytes), "invalid world", true},
        {"empty-packed.bsp", test::containerOf({}), "invalid world", true},
        {"bad-block.bsp", badBlockWorld, "invalid geometry block", false},
        {"bad-block-packed.bsp", test::containerOf(badBlockWorld), "invalid geometry block", false},
        {"nan.bsp", worldOfBlocks({worldgen::buildPs2Block(nan)}), "invalid floating-point operation", false},
        {"overflow.bsp", worldOfBlocks({worldgen::buildPs2Block(overflow)}), "floating-point overflow", false},
        {"table-first.bsp", tableFirst.bytes, "invalid world", false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / c.name, c.bytes);
        // The error thrown by the library serves as the expectation for the program, so kind and
        // message must agree to the letter.
        const auto error = errorOf([&] { bspconvert::convert(c.bytes); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->first, c.kind);
        const auto run = runConverter(dir, {"--no-wait", c.name});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, reportLine(c.kind, c.name, error->second));
        // A failed conversion must not leave an output file under the name it would have had.
        EXPECT_FALSE(std::filesystem::exists(dir / savedName(c.name)));

        // The sink is handed nothing of a world that fails before its compression.
        std::size_t pieces = 0;
        Bytes joined;
        // Default options with a sink must give the same error, and the counter shows that no
        // output was handed over before it was found.
        EXPECT_EQ(errorOf([&] { bspconvert::convert(c.bytes, sinkingInto({}, joined, &pieces)); }), error);
        EXPECT_EQ(pieces, 0u);

        // The remaining checks hold only for files in which no world can be read; the others can
        // still be listed or exported.
        if (!c.unreadable) continue;
        const auto info = runConverter(dir, {"--info", "--json", c.name});
        EXPECT_EQ(info.exitStatus, 1);
        EXPECT_EQ(info.err, reportLine(c.kind, c.name, error->second));
        const auto gltf = runConverter(dir, {"--gltf", c.name});
        EXPECT_EQ(gltf.exitStatus, 1);
        EXPECT_EQ(gltf.err, reportLine(c.kind, c.name, error->second));
        EXPECT_EQ(errorOf([&] { bspconvert::inspect(c.bytes); }), error);
        EXPECT_EQ(errorOf([&] { bspconvert::exportGltf(c.bytes); }), error);
        // Uses the counter from above, which is still 0, so the last line also covers the sink of
        // the export.
        EXPECT_EQ(errorOf([&] { bspconvert::exportGltf(c.bytes, sinkingInto({}, joined, &pieces)); }), error);
        EXPECT_EQ(pieces, 0u);
    }
}

TEST(BspconvertApi, GltfExportIsTheFileAndReportOfGltf) {
    const Bytes badBlocks = worldWithBadBlocks();
    struct Case {
        std::string name;
        Bytes bytes;
        std::size_t leftOut;  // blocks the export leaves out, each with a warning
    };
    // Of the three blocks in the bad world two are left out, the one with the negative count and
    // the one without triangles. The last case shows that a world without PS2 blocks still exports
    // with status 0.
    const Case cases[] = {
        {"sample.bsp", worldgen::makeSampleWorld(), 0},
        {"sample_packed.bsp", test::containerOf(worldgen::makeSampleWorld()), 0},
        {"bad.bsp", badBlocks, 2},
        {"bad_packed.bsp", test::containerOf(badBlocks), 2},
        {"random.bsp", randomWorld(8, 2, 120), 0},
        {"no-ps2.bsp", test::worldWithoutPs2Blocks(), 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / c.name, c.bytes);
        const auto run = runConverter(dir, {"--gltf", c.name});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // These names are all in lower case, so replacing the extension is enough to predict the
        // name of the export.
        const std::string glbName = c.name.substr(0, c.name.rfind('.')) + ".glb";
        const Bytes programGlb = test::readFile(dir / glbName);

        const bspconvert::GltfExport report = bspconvert::exportGltf(c.bytes);
        EXPECT_TRUE(sameBytes(report.glb, programGlb));
        // The program's line is rebuilt from the counts in the library's report, which ties the
        // two together without fixed numbers for each world.
        EXPECT_EQ(run.out, glbName + ": " + std::to_string(report.meshes) + " meshes, " + std::to_string(report.vertices) +
                               " vertices, " + std::to_string(report.triangles) + " triangles\n");
        EXPECT_EQ(report.warnings.size(), c.leftOut);
        Bytes sunk;
        std::size_t pieces = 0;
        // As with a conversion, a sink leaves the result's own bytes empty while warnings and
        // counts stay the same.
        const bspconvert::GltfExport sunkReport = bspconvert::exportGltf(c.bytes, sinkingInto({}, sunk, &pieces));
        EXPECT_GE(pieces, 1u);
        EXPECT_TRUE(sameBytes(sunk, programGlb));
        EXPECT_TRUE(sunkReport.glb.empty());
        EXPECT_EQ(sunkReport.warnings, report.warnings);
        EXPECT_EQ(sunkReport.meshes, report.meshes);
        EXPECT_EQ(sunkReport.vertices, report.vertices);
        EXPECT_EQ(sunkReport.triangles, report.triangles);
        // From a buffer taken over: the same file.
        bspconvert::ByteBuffer buffer;
        // The bytes are copied into the buffer, so c.bytes is untouched by the export that takes
        // the buffer over.
        buffer.append(c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(sameBytes(bspconvert::exportGltf(std::move(buffer)).glb, programGlb));
        std::string expected;
        // Every warning must appear on standard error in the order returned. Blocks left out do
        // not change the status, which was asserted to be 0 above.
        for (const std::string& warning : report.warnings) expected += reportLine("warning", c.name, warning);
        EXPECT_EQ(run.err, expected);
    }
}

// The inspection as the program's --info --json object of the file, member by member, without
// going through the reports' rendering.
nlohmann::json jsonOf(const bspconvert::Inspection& info, const std::string& file) {
    // Uses the plain json type, whose comparison ignores the order of keys. The exact text is
    // compared separately in the test below.
    nlohmann::json blocks = nlohmann::json::array();
    for (const bspconvert::BlockInfo& block : info.blocks) {
        const char* form = block.form == bspconvert::BlockForm::Ps2 ? "ps2" : "pc";
        nlohmann::json entry = {{"offset", block.offset}, {"slots", block.slots}, {"form", form}};
        if (block.error) {
            entry["error"] = *block.error;
            // The counts are absent from the JSON of such a block, so a stray number would go
            // unseen in the comparison; it is checked here instead.
            EXPECT_EQ(block.materials + block.vertices + block.triangles, 0u)
                << "a block that cannot be decoded counts nothing";
        } else {
            entry["materials"] = block.materials;
            entry["vertices"] = block.vertices;
            entry["triangles"] = block.triangles;
        }
        blocks.push_back(std::move(entry));
    }
    // nlohmann-json makes an object of a braced list in which each element is a pair that begins
    // with a string.
    return {{"file", file},
            {"container", info.container},
            {"worldBytes", info.worldBytes},
            {"entryCount", info.entryCount},
            {"tableOffset", info.tableOffset},
            {"ps2Blocks", info.ps2Blocks},
            {"pcBlocks", info.pcBlocks},
            {"otherEntries", info.otherEntries},
            {"entriesPastEnd", info.entriesPastEnd},
            {"vertices", info.vertices},
            {"triangles", info.triangles},
            {"blocks", std::move(blocks)}};
}

TEST(BspconvertApi, InspectionHoldsWhatInfoPrints) {
    const Bytes sample = worldgen::makeSampleWorld();
    // The list covers both forms of block, both kinds of file, blocks with errors and skipped
    // slots. Position 3 is used by index at the end of the test, so new inputs must not be put
    // before it.
    const std::vector<NamedFile> inputs = {
        {"sample.bsp", sample},
        {"sample_packed.bsp", test::containerOf(sample)},
        {"converted.bsp", bspconvert::convert(sample).container},
        {"bad.bsp", worldWithBadBlocks()},
        {"skipped.bsp", worldWithSlotsPastTheEnd(true)},
        {"no-ps2.bsp", test::worldWithoutPs2Blocks()},
        {"adversarial.bsp", worldgen::makeRandomWorld({.seed = 3, .targetBytes = 1 << 20, .ps2Blocks = 40, .adversarial = true})},
    };
    test::TempDir dir;
    std::vector<std::string> names;
    for (const NamedFile& input : inputs) {
        test::writeFile(dir / input.name, input.bytes);
        names.push_back(input.name);
    }
    const nlohmann::json program = programInfo(dir, names);
    ASSERT_EQ(program.size(), inputs.size());
    // Guards the test itself: if the inputs no longer held a block with an error, that branch of
    // the comparison would silently go untested.
    bool sawError = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].name);
        const bspconvert::Inspection info = bspconvert::inspect(inputs[i].bytes);
        EXPECT_EQ(jsonOf(info, inputs[i].name), program[i]);
        for (const bspconvert::BlockInfo& block : info.blocks) sawError |= block.error.has_value();

        // From a buffer taken over: the same.
        bspconvert::ByteBuffer buffer;
        buffer.append(inputs[i].bytes.data(), inputs[i].bytes.size());
        EXPECT_EQ(jsonOf(bspconvert::inspect(std::move(buffer)), inputs[i].name), program[i]);

        // Rendered by the front ends' reports: byte for byte what the program prints.
        const auto json = runConverter(dir, {"--info", "--json", inputs[i].name});
        ASSERT_EQ(json.exitStatus, 0) << json.err;
        // The program was run for this one file, so its document is the object in brackets with a
        // newline after it, and the rendering can be compared as text.
        EXPECT_EQ("[" + infoJsonObject(info, inputs[i].name) + "]\n", json.out);
        const auto text = runConverter(dir, {"--info", inputs[i].name});
        ASSERT_EQ(text.exitStatus, 0) << text.err;
        EXPECT_EQ(infoText(info, inputs[i].name), text.out);
    }
    EXPECT_TRUE(sawError) << "no block that cannot be decoded was inspected";
    // Two of the three blocks have errors, yet all three count as PS2 blocks.
    EXPECT_EQ(bspconvert::inspect(inputs[3].bytes).ps2Blocks, 3u);
}

// Only a size and the first bytes are passed, so worlds of 4 gigabytes and more are tested without
// any such file.
TEST(BspconvertApi, FileSizeCheckRefusesOnlyPlainWorldsPastTheirOffsets) {
    const std::uint8_t world[] = {'D', 'L', 'R', 'W'};
    const std::uint8_t container[] = {'Y', 'V', 'R', 'K'};
    // The largest u32, 4294967295, is still accepted and one more is refused. The type is 64 bits
    // wide so that adding 1 does not wrap to 0.
    const std::uint64_t reachable = 0xFFFFFFFFu;
    struct Case {
        // A view of one of the arrays above, which must outlive the cases. The span of 3 shows
        // that a head too short to be recognised is not refused by its size.
        std::span<const std::uint8_t> head;
        std::uint64_t size;
        bool refused;
    };
    const Case cases[] = {
        {world, reachable, false},
        {world, reachable + 1, true},
        {world, std::uint64_t{1} << 40, true},
        {container, reachable + 1, false},  // a container's payload is checked when inflated
        {std::span<const std::uint8_t>(world, 3), reachable + 1, false},  // too short to begin a world
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.refused ? " refused" : " taken"));
        const auto error = errorOf([&] { bspconvert::checkFileSize(c.size, c.head); });
        EXPECT_EQ(error.has_value(), c.refused);
        if (error) {
            EXPECT_EQ(error->first, "invalid world");
            EXPECT_NE(error->second.find("the world is too large: the file is " + std::to_string(c.size) + " bytes"),
                      std::string::npos)
                << error->second;
        }
    }
}

// What onProgress is told during one conversion.
std::vector<bspconvert::Progress> progressOf(const Bytes& file, unsigned threads) {
    // Each event is copied into a list without a lock, which needs the library to tell its events
    // one after another even when it works on several threads.
    std::vector<bspconvert::Progress> told;
    bspconvert::Options options;
    options.threads = threads;
    options.onProgress = [&](const bspconvert::Progress& progress) { told.push_back(progress); };
    bspconvert::convert(file, options);
    return told;
}

// The events must come in three stretches: the slots being converted, one event that the
// compression begins, then the shares of the compression. `at` walks through them once, so an
// event out of its stretch fails the checks of the next one.
TEST(BspconvertApi, ProgressIsTheProgramsAndThenTheCompression) {
    using Stage = bspconvert::Progress::Stage;
    const std::vector<NamedFile> inputs = {
        {"sample.bsp", worldgen::makeSampleWorld()},
        {"random.bsp", randomWorld(9, 6, 500)},
        {"random_packed.bsp", test::containerOf(randomWorld(9, 6, 500))},
        {"no-ps2.bsp", test::worldWithoutPs2Blocks()},
    };
    test::TempDir dir;
    for (const NamedFile& input : inputs) {
        SCOPED_TRACE(input.name);
        test::writeFile(dir / input.name, input.bytes);
        const auto run = runConverter(dir, {"--no-wait", input.name});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The program is run once and its percents serve for each of the thread counts below, so
        // the percents may not depend on the number of workers.
        const std::vector<unsigned> programPercents = processingPercents(run.out);
        ASSERT_FALSE(programPercents.empty());
        const std::int32_t entryCount =
            bspconvert::inspect(input.bytes).entryCount;

        for (const unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const std::vector<bspconvert::Progress> told = progressOf(input.bytes, threads);
            std::size_t at = 0;
            std::vector<unsigned> percents;
            std::int32_t lastSlot = 0;
            for (; at < told.size() && told[at].stage == Stage::Converting; ++at) {
                // The slot may repeat or rise but not fall, and it stays below the entry count
                // since slots are numbered from 0.
                EXPECT_GE(told[at].slot, lastSlot);
                EXPECT_LT(told[at].slot, entryCount);
                EXPECT_EQ(told[at].slotCount, entryCount);
                lastSlot = told[at].slot;
                percents.push_back(told[at].percent);
            }
            EXPECT_EQ(percents, programPercents);
            // Asserted because the next line reads told[at]; a conversion that ended without
            // announcing its compression would otherwise be read past the end.
            ASSERT_LT(at, told.size());
            EXPECT_EQ(told[at].stage, Stage::CompressionBegins);
            EXPECT_EQ(told[at].percent, 0u);
            unsigned lastPercent = 0;
            // Starts after the event just checked. There may be no further events at all, as
            // compression done in one call tells no shares; those that come must not go backwards.
            for (++at; at < told.size(); ++at) {
                EXPECT_EQ(told[at].stage, Stage::Compressing) << "event " << at;
                EXPECT_GE(told[at].percent, lastPercent);
                EXPECT_LE(told[at].percent, 100u);
                lastPercent = told[at].percent;
            }
        }
    }
}

// An exception of the caller's own, on its way out of the library.
struct CallerStop : std::runtime_error {
    // The tag differs for each case, so the test can tell that the exception it catches is the one
    // thrown in this round and that its own type and data came through.
    explicit CallerStop(int tag_) : std::runtime_error("stopped by the caller"), tag(tag_) {}
    int tag;
};

TEST(BspconvertApi, WhatTheCallbacksThrowPassesOutAsItIs) {
    using Stage = bspconvert::Progress::Stage;
    // Large enough for the compression to go to the workers where it runs in chunks.
    const Bytes world = randomWorld(10, 5, 200);
    // Whether the compression reports shares depends on how it runs, so a first conversion finds
    // out. Its output also serves as the reference for the conversions after each stop.
    bool compressionTellsShares = false;
    bspconvert::Options probe = onThreads(3);
    probe.onProgress = [&](const bspconvert::Progress& progress) {
        compressionTellsShares |= progress.stage == Stage::Compressing;
    };
    const Bytes reference = bspconvert::convert(world, probe).container;
    struct Case {
        const char* where;
        // An empty stage compares unequal to every stage, so in the sink's case the progress
        // callback never throws.
        std::optional<Stage> stage;  // the progress event that throws; none: the sink throws
        std::size_t nth;             // at that stage's nth event (from 0)
    };
    const Case cases[] = {
        {"first slot", Stage::Converting, 0},
        {"a later slot", Stage::Converting, 5},
        {"compression begins", Stage::CompressionBegins, 0},
        {"compressing", Stage::Compressing, 1},
        {"sink", std::nullopt, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.where);
        // One-call compression (libdeflate on fewer than three workers) tells no share to stop at.
        if (c.stage == Stage::Compressing && !compressionTellsShares) continue;
        // Gives the five cases the tags 40 to 44.
        const int tag = static_cast<int>(i) + 40;
        std::size_t seen = 0;
        bspconvert::Options options = onThreads(3);
        options.onProgress = [&](const bspconvert::Progress& progress) {
            // The counter is raised only for events of the chosen stage, because && stops at the
            // first false part. An nth of 5 therefore throws at the sixth event of that stage.
            if (c.stage == progress.stage && seen++ == c.nth) throw CallerStop(tag);
        };
        const auto sink = [&](std::span<const std::uint8_t>) {
            if (!c.stage) throw CallerStop(tag);
        };
        options.sink = sink;
        try {
            bspconvert::convert(world, options);
            // Reached when the conversion finished, which means that the chosen event never came
            // or that its exception was swallowed.
            ADD_FAILURE() << "nothing was thrown";
        } catch (const CallerStop& stop) {
            EXPECT_EQ(stop.tag, tag);
            EXPECT_STREQ(stop.what(), "stopped by the caller");
        }
        // Nothing of the stopped conversion is left behind for the next one.
        EXPECT_TRUE(sameBytes(bspconvert::convert(world, onThreads(3)).container, reference));
    }
}

// Each world is first converted and exported alone, then all of them at once with the same
// settings, and the bytes must agree. One of the four is packed, and the thread counts run 0, 1,
// 2, 0.
TEST(BspconvertApi, ConversionsOnSeveralThreadsAtOnceGiveWhatEachGivesAlone) {
    std::vector<Bytes> worlds;
    for (std::uint32_t seed = 21; seed < 25; ++seed) worlds.push_back(randomWorld(seed, 5, 250));
    worlds[1] = test::containerOf(worlds[1]);
    std::vector<Bytes> alone, glbAlone;
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        alone.push_back(bspconvert::convert(worlds[i], onThreads(static_cast<unsigned>(i % 3))).container);
        glbAlone.push_back(bspconvert::exportGltf(worlds[i]).glb);
    }

    // Sized before any thread starts, so that each thread writes only to its own elements and
    // nothing is reallocated. That is why no lock is needed.
    std::vector<Bytes> together(worlds.size()), glbTogether(worlds.size());
    std::vector<std::string> failures(worlds.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        // `i` is captured by value because the loop changes it while the thread runs; the vectors
        // are captured by reference and must outlive the threads.
        threads.emplace_back([&, i] {
            try {
                together[i] = bspconvert::convert(worlds[i], onThreads(static_cast<unsigned>(i % 3))).container;
                glbTogether[i] = bspconvert::exportGltf(worlds[i]).glb;
            } catch (const std::exception& error) {
                // An exception that leaves a thread's function ends the whole process, so its
                // message is kept and checked on the main thread.
                failures[i] = error.what();
            }
        });
    }
    // All threads are joined before the results are read, which also makes their writes visible
    // here.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        SCOPED_TRACE("world " + std::to_string(i));
        EXPECT_EQ(failures[i], "");
        EXPECT_TRUE(sameBytes(together[i], alone[i]));
        EXPECT_TRUE(sameBytes(glbTogether[i], glbAlone[i]));
    }
}

TEST(BspconvertApi, VersionIsTheProgramsVersion) {
    const std::string version(bspconvert::version());
    // regex_match needs the whole string to fit, so a suffix after the third number would fail.
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
    // The header's macros name the library it goes with.
    EXPECT_EQ(version, BSPCONVERT_VERSION_STRING);
    // The three numbers are joined again to show that they agree with the string macro, since each
    // is defined on its own.
    EXPECT_EQ(version, std::to_string(BSPCONVERT_VERSION_MAJOR) + "." + std::to_string(BSPCONVERT_VERSION_MINOR) +
                           "." + std::to_string(BSPCONVERT_VERSION_PATCH));
    test::TempDir dir;
    const auto run = runConverter(dir, {"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    // The comparison is with all of standard output, so no banner may come before the version
    // line.
    EXPECT_EQ(run.out, "bspconvert " + version + "\r\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace bsp
