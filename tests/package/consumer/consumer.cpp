// Converts, exports or inspects one file through the installed library:
//   consumer convert IN OUT | consumer glb IN OUT | consumer json IN
// A file the library refuses ends with "<kind>: <message>" on standard error and status 3.
#include <bspconvert/bspconvert.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    const std::vector<std::uint8_t> input = readFile(argv[2]);
    try {
        if (command == "convert" && argc == 4) {
            writeFile(argv[3], bspconvert::convertFile(input).container);
        } else if (command == "glb" && argc == 4) {
            writeFile(argv[3], bspconvert::exportGlb(input));
        } else if (command == "json") {
            std::cout << bspconvert::inspectJson(input) << "\n";
        } else {
            return 2;
        }
    } catch (const bspconvert::Error& error) {
        std::cerr << error.kind() << ": " << error.what() << "\n";
        return 3;
    }
    std::cout << "bspconvert " << bspconvert::version() << "\n";
    return 0;
}
