// Converts, exports or inspects one file through the installed library, as another project would:
//   consumer convert IN OUT | consumer sink IN OUT | consumer glb IN OUT | consumer info IN
// "info" prints the counts that `bspconvert --info --json` prints, one "name value" line each, and
// a line per block ("block offset vertices triangles"). A file the library refuses ends with
// "<kind>: <message>" on standard error and status 3.
#include <bspconvert/bspconvert.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

static_assert(BSPCONVERT_VERSION_MAJOR == 2);

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void printInfo(const bspconvert::Inspection& info) {
    std::cout << "worldBytes " << info.worldBytes << "\nentryCount " << info.entryCount << "\nps2Blocks "
              << info.ps2Blocks << "\npcBlocks " << info.pcBlocks << "\nvertices " << info.vertices << "\ntriangles "
              << info.triangles << "\n";
    for (const bspconvert::BlockInfo& block : info.blocks)
        std::cout << "block " << block.offset << " " << block.vertices << " " << block.triangles << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    const std::vector<std::uint8_t> bytes = readFile(argv[2]);
    try {
        if (command == "convert" && argc == 4) {
            bspconvert::Conversion done = bspconvert::convert(bytes);
            writeFile(argv[3], done.container);
        } else if (command == "sink" && argc == 4) {
            // The container in pieces, as they are compressed.
            std::vector<std::uint8_t> joined;
            bspconvert::Options options;
            options.sink = [&joined](std::span<const std::uint8_t> piece) {
                joined.insert(joined.end(), piece.begin(), piece.end());
            };
            if (!bspconvert::convert(bytes, options).container.empty()) return 4;
            writeFile(argv[3], joined);
        } else if (command == "glb" && argc == 4) {
            auto gltf = bspconvert::exportGltf(bytes);
            writeFile(argv[3], gltf.glb);
        } else if (command == "info") {
            printInfo(bspconvert::inspect(bytes));
        } else {
            return 2;
        }
    } catch (const bspconvert::Error& error) {
        std::cerr << error.kind() << ": " << error.what() << "\n";
        return 3;
    }
    std::cout << "bspconvert " << bspconvert::version() << " (header " << BSPCONVERT_VERSION_STRING << ")\n";
    return 0;
}
