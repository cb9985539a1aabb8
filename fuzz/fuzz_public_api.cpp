// The library's public interface (bspconvert.h) alone, as a front end calls it, on any file: every
// failure is a bspconvert::Error (anything else that escapes is a crash). Oracles: the conversion
// into a sink hands over, in pieces, the very container that the whole conversion returns (or
// fails as it fails); the container begins with its magic and its zlib stream, inflated by zlib
// alone, is exactly Conversion::worldBytes long; a file that one view (inspection, glTF) refuses
// the other refuses too; the inspection's counts are those of its blocks; the forms that take a
// buffer over and the export into a sink agree with the span forms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "bspconvert/bspconvert.h"

namespace {

// What a call ended with: its value or its error's kind and text.
template <typename Value>
struct Outcome {
    std::optional<Value> value;
    std::string errorKind;
    std::string errorText;
};

template <typename Value, typename Call>
Outcome<Value> outcomeOf(Call call) {
    Outcome<Value> outcome;
    try {
        outcome.value.emplace(call());
    } catch (const bspconvert::Error& error) {
        if (error.kind() != bspconvert::errorKindName(error.code())) __builtin_trap();
        outcome.errorKind = error.kind();
        outcome.errorText = error.what();
    }
    return outcome;
}

template <typename A, typename B>
bool sameError(const Outcome<A>& a, const Outcome<B>& b) {
    return a.errorKind == b.errorKind && a.errorText == b.errorText;
}

bool sameRemarks(const std::vector<bspconvert::Remark>& a, const std::vector<bspconvert::Remark>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].word != b[i].word || a[i].text != b[i].text) return false;
    return true;
}

bool sameReport(const bspconvert::Conversion& a, const bspconvert::Conversion& b) {
    return sameRemarks(a.remarks, b.remarks) && a.inputWasContainer == b.inputWasContainer &&
           a.blocksConverted == b.blocksConverted && a.slotsSkipped == b.slotsSkipped && a.worldBytes == b.worldBytes;
}

// The container's layout: the magic, the world's length, then one zlib stream holding the world.
constexpr std::size_t kContainerHeaderBytes = 8;

// The length of the world that the container's zlib stream holds, by zlib's streaming inflate
// alone; none when the stream is corrupt or does not end. The bytes are counted, not kept.
std::optional<std::uint64_t> inflatedLength(std::span<const std::uint8_t> container) {
    if (container.size() < kContainerHeaderBytes) return std::nullopt;
    const std::span<const std::uint8_t> payload = container.subspan(kContainerHeaderBytes);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> window(1 << 16);
    stream.next_in = const_cast<Bytef*>(payload.data());  // zlib's interface is not const
    stream.avail_in = static_cast<uInt>(payload.size());  // the fuzzer's inputs are far below 4 GiB
    std::uint64_t length = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        status = inflate(&stream, Z_NO_FLUSH);
        length += window.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    bspconvert::Options options;
    options.threads = 1;
    options.onProgress = [](const bspconvert::Progress& progress) {
        if (progress.percent > 100) __builtin_trap();
    };

    // The whole conversion and the conversion into a sink: the same report, the pieces joined the
    // container; or the same error.
    const auto whole = outcomeOf<bspconvert::Conversion>([&] { return bspconvert::convert(file, options); });
    std::vector<std::uint8_t> pieces;
    const auto sunk = outcomeOf<bspconvert::Conversion>([&] {
        bspconvert::Options sinking = options;
        sinking.sink = [&pieces](std::span<const std::uint8_t> piece) {
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        };
        return bspconvert::convert(file, sinking);
    });
    if (whole.value.has_value() != sunk.value.has_value()) __builtin_trap();
    if (!whole.value) {
        if (!sameError(whole, sunk)) __builtin_trap();
    } else {
        const bspconvert::Conversion& conversion = *whole.value;
        if (!sameReport(conversion, *sunk.value) || !sunk.value->container.empty() || pieces != conversion.container)
            __builtin_trap();
        if (conversion.container.size() < kContainerHeaderBytes || std::memcmp(conversion.container.data(), "YVRK", 4) != 0)
            __builtin_trap();
        if (inflatedLength(conversion.container) != conversion.worldBytes) __builtin_trap();
    }

    // The conversion of a buffer that it takes over: the same, whole and into a sink.
    const auto imageOf = [&file] {
        bspconvert::ByteBuffer image;
        image.append(file.data(), file.size());
        return image;
    };
    const auto taken = outcomeOf<bspconvert::Conversion>([&] { return bspconvert::convert(imageOf(), options); });
    std::vector<std::uint8_t> takenPieces;
    const auto takenSunk = outcomeOf<bspconvert::Conversion>([&] {
        bspconvert::Options sinking = options;
        sinking.sink = [&takenPieces](std::span<const std::uint8_t> piece) {
            takenPieces.insert(takenPieces.end(), piece.begin(), piece.end());
        };
        return bspconvert::convert(imageOf(), sinking);
    });
    if (taken.value.has_value() != whole.value.has_value() || takenSunk.value.has_value() != whole.value.has_value())
        __builtin_trap();
    if (!whole.value) {
        if (!sameError(whole, taken) || !sameError(whole, takenSunk)) __builtin_trap();
    } else if (!sameReport(*whole.value, *taken.value) || taken.value->container != whole.value->container ||
               !sameReport(*whole.value, *takenSunk.value) || takenPieces != whole.value->container) {
        __builtin_trap();
    }

    // The views: the inspection and the glTF export, from the bytes and from a buffer taken over,
    // the export also into a sink.
    const auto inspected = outcomeOf<bspconvert::Inspection>([&] { return bspconvert::inspect(file); });
    const auto inspectedTaken = outcomeOf<bspconvert::Inspection>([&] { return bspconvert::inspect(imageOf()); });
    const auto glb = outcomeOf<bspconvert::GltfExport>([&] { return bspconvert::exportGltf(file); });
    const auto glbTaken = outcomeOf<bspconvert::GltfExport>([&] { return bspconvert::exportGltf(imageOf()); });
    std::vector<std::uint8_t> glbPieces;
    const auto glbSunk = outcomeOf<bspconvert::GltfExport>([&] {
        bspconvert::Options sinking;
        sinking.sink = [&glbPieces](std::span<const std::uint8_t> piece) {
            glbPieces.insert(glbPieces.end(), piece.begin(), piece.end());
        };
        return bspconvert::exportGltf(file, sinking);
    });
    if (inspected.value.has_value() != glb.value.has_value() ||
        inspected.value.has_value() != inspectedTaken.value.has_value() ||
        glb.value.has_value() != glbTaken.value.has_value() || glb.value.has_value() != glbSunk.value.has_value())
        __builtin_trap();
    if (!glb.value) {
        if (!sameError(glb, glbTaken) || !sameError(glb, glbSunk) || !sameError(inspected, inspectedTaken))
            __builtin_trap();
        return 0;
    }

    // The inspection's counts are its blocks', the blocks in offset order, each reached by a slot;
    // a block that cannot be decoded counts nothing.
    const bspconvert::Inspection& info = *inspected.value;
    std::uint64_t ps2Blocks = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const bspconvert::BlockInfo& block = info.blocks[i];
        if (i > 0 && block.offset <= info.blocks[i - 1].offset) __builtin_trap();
        if (block.slots.empty() || block.offset >= info.worldBytes) __builtin_trap();
        if (block.error && (block.materials != 0 || block.vertices != 0 || block.triangles != 0)) __builtin_trap();
        ps2Blocks += block.form == bspconvert::BlockForm::Ps2 ? 1 : 0;
        vertices += block.vertices;
        triangles += block.triangles;
    }
    if (info.ps2Blocks != ps2Blocks || info.pcBlocks != info.blocks.size() - ps2Blocks || info.vertices != vertices ||
        info.triangles != triangles)
        __builtin_trap();
    const bspconvert::Inspection& taken2 = *inspectedTaken.value;
    if (taken2.worldBytes != info.worldBytes || taken2.container != info.container ||
        taken2.blocks.size() != info.blocks.size() || taken2.vertices != info.vertices)
        __builtin_trap();

    // The export: the same bytes and report whichever form made it.
    const bspconvert::GltfExport& exported = *glb.value;
    if (glbPieces != exported.glb || !glbSunk.value->glb.empty() || glbTaken.value->glb != exported.glb ||
        glbSunk.value->warnings != exported.warnings || glbSunk.value->triangles != exported.triangles ||
        glbTaken.value->meshes != exported.meshes)
        __builtin_trap();
    if (exported.glb.size() < 12 || std::memcmp(exported.glb.data(), "glTF", 4) != 0) __builtin_trap();
    return 0;
}
