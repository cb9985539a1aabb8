// The library's public interface (bspconvert.h) alone, as a front end calls it, on any file: every
// failure is a bspconvert::Error (anything else that escapes is a crash). Oracles: the conversion
// into a sink hands over, in pieces, the very container that the whole conversion returns (or
// fails as it fails); the container begins with its magic and its zlib stream, inflated by zlib
// alone, is exactly Conversion::worldBytes long; the two glTF exports give the same bytes; a file
// that one view (inventory, glTF) refuses the other refuses too; the conversion of a buffer it takes
// over, the views with a file's name and the export into a sink agree with the span forms.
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

bool sameReport(const bspconvert::Conversion& a, const bspconvert::Conversion& b) {
    return a.warnings == b.warnings && a.inputWasContainer == b.inputWasContainer &&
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
    const auto whole = outcomeOf<bspconvert::Conversion>([&] { return bspconvert::convertFile(file, options); });
    std::vector<std::uint8_t> pieces;
    const auto sunk = outcomeOf<bspconvert::Conversion>([&] {
        return bspconvert::convertFile(file, options, [&pieces](std::span<const std::uint8_t> piece) {
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        });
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
    const auto taken = outcomeOf<bspconvert::Conversion>([&] { return bspconvert::convertFile(imageOf(), options); });
    std::vector<std::uint8_t> takenPieces;
    const auto takenSunk = outcomeOf<bspconvert::Conversion>([&] {
        return bspconvert::convertFile(imageOf(), options, [&takenPieces](std::span<const std::uint8_t> piece) {
            takenPieces.insert(takenPieces.end(), piece.begin(), piece.end());
        });
    });
    if (taken.value.has_value() != whole.value.has_value() || takenSunk.value.has_value() != whole.value.has_value())
        __builtin_trap();
    if (!whole.value) {
        if (!sameError(whole, taken) || !sameError(whole, takenSunk)) __builtin_trap();
    } else if (!sameReport(*whole.value, *taken.value) || taken.value->container != whole.value->container ||
               !sameReport(*whole.value, *takenSunk.value) || takenPieces != whole.value->container) {
        __builtin_trap();
    }

    // The views: the inventory as JSON and the glTF export, with and without its report.
    const auto json = outcomeOf<std::string>([&] { return bspconvert::inspectJson(file); });
    const auto glb = outcomeOf<std::vector<std::uint8_t>>([&] { return bspconvert::exportGlb(file); });
    const auto reported = outcomeOf<bspconvert::GlbExport>([&] { return bspconvert::exportGlbWithReport(file); });
    std::vector<std::uint8_t> glbPieces;
    const auto glbSunk = outcomeOf<bspconvert::GlbExport>([&] {
        return bspconvert::exportGlbWithReport(file, [&glbPieces](std::span<const std::uint8_t> piece) {
            glbPieces.insert(glbPieces.end(), piece.begin(), piece.end());
        });
    });
    const auto namedJson = outcomeOf<std::string>([&] { return bspconvert::inspectJson(file, "fuzz.bsp"); });
    const auto text = outcomeOf<std::string>([&] { return bspconvert::inspectText(file, "fuzz.bsp"); });
    if (json.value.has_value() != glb.value.has_value() || glb.value.has_value() != reported.value.has_value() ||
        glb.value.has_value() != glbSunk.value.has_value() || json.value.has_value() != namedJson.value.has_value() ||
        json.value.has_value() != text.value.has_value())
        __builtin_trap();
    if (!glb.value) {
        if (!sameError(glb, reported) || !sameError(glb, glbSunk) || !sameError(json, namedJson) ||
            !sameError(json, text))
            __builtin_trap();
        return 0;
    }
    // The named object is the unnamed one with the "file" member in front.
    if (*namedJson.value != "{\"file\":\"fuzz.bsp\"," + json.value->substr(1)) __builtin_trap();
    if (!text.value->starts_with("fuzz.bsp\n")) __builtin_trap();
    if (glbPieces != *glb.value || !glbSunk.value->glb.empty() || glbSunk.value->warnings != reported.value->warnings ||
        glbSunk.value->triangles != reported.value->triangles)
        __builtin_trap();
    if (json.value->size() < 2 || json.value->front() != '{' || json.value->back() != '}') __builtin_trap();
    if (*glb.value != reported.value->glb) __builtin_trap();
    if (glb.value->size() < 12 || std::memcmp(glb.value->data(), "glTF", 4) != 0) __builtin_trap();
    return 0;
}
