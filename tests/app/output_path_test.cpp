/*
 * Checks the output name made from an input path in both path styles: an extension gives way to
 * _pc.bsp, and A-Z are lowered across the whole path for Windows but only after the last slash for
 * Posix.
 */
#include "app/output_path.h"

#include <gtest/gtest.h>

namespace bsp {
namespace {

TEST(OutputPath, FollowsTheExtensionAndCaseRules) {
    struct Case {
        const char* input;
        const char* windows;
        const char* posix;
    };
    // A backslash still bounds the extension in Posix style: the dot of maps.v2\level belongs to
    // the folder, so nothing is cut from the name.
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
        EXPECT_EQ(outputPathFor(c.input, PathStyle::Windows), c.windows) << c.input;
        EXPECT_EQ(outputPathFor(c.input, PathStyle::Posix), c.posix) << c.input;
    }
}

}  // namespace
}  // namespace bsp
