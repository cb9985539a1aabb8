#include "app/driver.h"

#include <array>
#include <new>

#include "app/output_path.h"
#include "container/container.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/platform.h"
#include "world/world_scan.h"

namespace bsp {
namespace {

void printBanner(Console& console) {
    const std::string border = "+" + std::string(75, '-') + "+";
    console.writeLine(border);
    console.writeLine("|" + std::string(23, ' ') + "Vortalin PS2 to PC BSP Converter" +
                      std::string(20, ' ') + "|");
    console.writeLine("|" + std::string(32, ' ') + "version 1.0" + std::string(32, ' ') + "|");
    console.writeLine("|" + std::string(25, ' ') + "Developed by SLATECOVE_9" +
                      std::string(26, ' ') + "|");
    console.writeLine(border);
}

PathStyle nativePathStyle() {
    return platform::lowerCasesWholeOutputPath() ? PathStyle::Windows : PathStyle::Posix;
}

}  // namespace

std::optional<MemoryStream> convertFileImage(MemoryStream file, Console& console, SectionMesh& mesh) {
    std::array<std::uint8_t, kWorldHeaderBytes> probe{};
    file.seek(0);
    file.read(probe.data(), probe.size());
    WorldHeader header = WorldHeader::parse(probe);

    MemoryStream worldStream;
    if (header.magic == kWorldMagic) {
        // The world is the file itself; it is held once.
        worldStream = std::move(file);
        worldStream.seek(0);
    } else if (header.magic == kContainerMagic) {
        readContainer(file, worldStream);
        file.clear();
    } else {
        return std::nullopt;
    }

    convertWorld(worldStream, console, mesh);

    console.writeText("Compressing file..." + std::string(49, ' ') + "\r");
    MemoryStream scratch;
    writeContainer(worldStream, scratch);
    return worldStream;
}

int runConverter(std::span<const std::string> arguments, Console& console) {
    if (arguments.size() < 2) return 0;
    const std::string& inputPath = arguments[1];

    printBanner(console);
    MemoryStream fileStream;
    fileStream.loadFromFile(inputPath);
    console.writeLine("Opened File: " + platform::shortPathName(inputPath));

    SectionMesh mesh;
    std::optional<MemoryStream> container = convertFileImage(std::move(fileStream), console, mesh);
    if (!container) return 0;
    const std::string outputPath = outputPathFor(inputPath, nativePathStyle());
    container->saveToFile(outputPath);
    container->clear();
    console.writeLine("File saved as: " + platform::shortPathName(outputPath));
    console.writeLine("");
    console.writeLine("Done! Press Enter.");
    console.waitForLine();
    return 0;
}

int runWithErrorReport(std::span<const std::string> arguments, Console& console, std::FILE* errors) {
    std::string kind;
    std::string message;
    try {
        return runConverter(arguments, console);
    } catch (const ConvertError& error) {
        kind = errorKindName(error.kind());
        message = error.what();
    } catch (const std::bad_alloc&) {
        kind = "out of memory";
        message = "the world does not fit in memory";
    } catch (const std::exception& error) {
        kind = "error";
        message = error.what();
    }
    console.flush();
    std::fprintf(errors, "bspconvert: %s: %s\r\n", kind.c_str(), message.c_str());
    std::fflush(errors);
    return 1;
}

}  // namespace bsp
