/*
 * Supplies what an import adds around a conversion: a check of the world's path, loading of the
 * .glb, the text for replaced blocks and the choice of file to blame. Loading and blame are tied
 * by the error kind: the InvalidGltf thrown for an oversized .glb makes the report name that file.
 * No state is kept between calls.
 */
#include "app/import_command.h"

#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "app/error_report.h"
#include "platform/file_io.h"
#include "platform/utf8_path.h"
#include "reports/failure_report.h"

namespace bsp {

std::optional<std::string> importProblem(const CommandLine& commandLine) {
    if (!commandLine.importGltf || commandLine.inputs.size() != 1) return std::nullopt;
    const std::string& world = commandLine.inputs.front();
    std::error_code unused;
    // A path that cannot be examined counts as no folder, so it passes here without a message.
    if (!std::filesystem::is_directory(pathFromUtf8(world), unused)) return std::nullopt;
    return "option \"--import-gltf\" takes a WORLD file, not the folder \"" + world + "\"";
}

bspconvert::ByteBuffer readGlbFile(const std::string& path) {
    return readWholeFile(path, [](std::uint64_t size, std::span<const std::uint8_t>) {
        if (size > 0xFFFFFFFFu)
            throw bspconvert::Error(bspconvert::ErrorKind::InvalidGltf,
                                    "the file is " + std::to_string(size) +
                                        " bytes long, more than a GLB can be (4 GiB less one byte)");
    });
}

std::string withThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // In 1204, three digits remain at i = 1, so the comma goes there; i > 0 keeps 204 from
        // becoming ,204.
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string replacedBlockLine(const bspconvert::ReplacedBlock& block) {
    return "Replaced block of slot " + std::to_string(block.slot) + ": " + withThousands(block.vertices) +
           (block.vertices == 1 ? " vertex, " : " vertices, ") + withThousands(block.triangles) +
           (block.triangles == 1 ? " triangle" : " triangles");
}

// Returns a reference to one of its arguments, so both strings must outlive its use.
const std::string& currentImportFailureFile(const std::string& glbPath, const std::string& worldPath) {
    const bool glbFailed = failureOf(std::current_exception()).code == bspconvert::ErrorKind::InvalidGltf;
    return glbFailed ? glbPath : worldPath;
}

}  // namespace bsp
