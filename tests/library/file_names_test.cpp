/*
 * Checks, on plain strings and without touching a disk, how output names are derived from input
 * names under two path styles, and which names count as world files.
 */
#include "bspconvert/file_names.h"

#include <gtest/gtest.h>

namespace bspconvert {
namespace {

TEST(FileNames, OutputNameFollowsTheExtensionAndCaseRules) {
    struct Case {
        const char* input;
        const char* windows;
        // Posix lower-cases only what follows the last slash, so folders keep their case; a path
        // with backslashes alone is all file name and is lower-cased whole.
        const char* posix;
    };
    // Only the last dot starts the extension, and a backslash ends the search for it even under
    // Posix: "Sub.Dir\LEVEL" keeps ".Dir".
    const Case cases[] = {
        {"C:\\Levels\\Harbour.BSP", "c:\\levels\\harbour_pc.bsp", "c:\\levels\\harbour_pc.bsp"},
        {"maps.v2\\level", "maps.v2\\level_pc.bsp", "maps.v2\\level_pc.bsp"},
        {"level_pc.bsp", "level_pc_pc.bsp", "level_pc_pc.bsp"},
        {"C:level.x.BSP", "c:level.x_pc.bsp", "c:level.x_pc.bsp"},
        {"Maps.V2/Level.BSP", "maps.v2/level_pc.bsp", "Maps.V2/level_pc.bsp"},
        {"Maps.V2/LEVEL", "maps.v2/level_pc.bsp", "Maps.V2/level_pc.bsp"},
        {"C:\\Maps.V2/Sub.Dir\\LEVEL", "c:\\maps.v2/sub.dir\\level_pc.bsp", "C:\\Maps.V2/sub.dir\\level_pc.bsp"},
        {"/Home/Mods/.Hidden", "/home/mods/_pc.bsp", "/Home/Mods/_pc.bsp"},
        {"noext", "noext_pc.bsp", "noext_pc.bsp"},
        {"\xC4" "Ber.BSP", "\xC4" "ber_pc.bsp", "\xC4" "ber_pc.bsp"},  // only A-Z change
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outputName(c.input, PathStyle::Windows), c.windows) << c.input;
        EXPECT_EQ(outputName(c.input, PathStyle::Posix), c.posix) << c.input;
    }
}

// No "_pc" is added here, but one already in the input stays.
TEST(FileNames, GltfOutputNameTakesTheConvertedNameWithGlb) {
    EXPECT_EQ(gltfOutputName("Maps/Harbour.BSP", PathStyle::Posix), "Maps/harbour.glb");
    EXPECT_EQ(gltfOutputName("Maps\\Harbour.BSP", PathStyle::Windows), "maps\\harbour.glb");
    EXPECT_EQ(gltfOutputName("level_pc.bsp", PathStyle::Posix), "level_pc.glb");
}

TEST(FileNames, AFolderTakesBspFilesButNotConvertedOnes) {
    struct Case {
        const char* name;
        bool taken;
    };
    // Only the ending counts, in any case: "level_pc.bsp.bsp" ends in ".bsp" but not in "_pc.bsp",
    // so it is taken.
    const Case cases[] = {
        {"level.bsp", true},   {"LEVEL.BSP", true},     {"a.Bsp", true},         {".bsp", true},
        {"level_pc.bsp", false}, {"LEVEL_PC.BSP", false}, {"level.bsp.glb", false}, {"bsp", false},
        {"level.bs", false},   {"_pc.bsp", false},      {"level_pc.bsp.bsp", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isWorldFileName(c.name), c.taken) << c.name;
}

}  // namespace
}  // namespace bspconvert
