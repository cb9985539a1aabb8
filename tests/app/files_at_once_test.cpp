// The scheduling of files converted at once: within the limits, started and finished in order,
// and really at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <future>
#include <mutex>
#include <vector>

#include "app/files_at_once.h"
#include "app/output_target.h"
#include "bspconvert/file_names.h"

namespace bsp {
namespace {

using namespace std::chrono_literals;

// Files whose shares vary (one takes more threads than there are, one more bytes than all may):
// at no time do the files in flight take more than the limits together, apart from a file too
// large for them, which is worked on alone; each file is started and finished once, in order.
TEST(FilesAtOnce, StaysWithinTheLimitsAndKeepsTheOrder) {
    const std::vector<FileShare> shares = {
        {1, 10}, {2, 30}, {1, 5},  {3, 20}, {9, 10},  {1, 10}, {1, 500}, {2, 10}, {1, 40},
        {1, 40}, {1, 40}, {1, 1},  {2, 2},  {1, 0},   {4, 60}, {1, 1},   {1, 1},  {1, 1},
    };
    const FilesAtOnceLimits limits{4, 100, 3};
    std::mutex mutex;
    FileShare inFlight{0, 0};
    unsigned files = 0;
    unsigned mostFiles = 0;
    std::vector<std::size_t> started;
    std::vector<std::size_t> finished;
    std::vector<char> ended(shares.size(), 0);
    auto take = [&](std::size_t index, int sign) {
        const std::lock_guard lock(mutex);
        const FileShare share{std::min(shares[index].threads, limits.threads), shares[index].bytes};
        if (sign > 0) {
            inFlight.threads += share.threads;
            inFlight.bytes += share.bytes;
            ++files;
            mostFiles = std::max(mostFiles, files);
            const bool alone = files == 1;
            EXPECT_TRUE(alone || inFlight.threads <= limits.threads) << "file " << index;
            EXPECT_TRUE(alone || inFlight.bytes <= limits.bytes) << "file " << index;
            EXPECT_LE(files, limits.files) << "file " << index;
        } else {
            inFlight.threads -= share.threads;
            inFlight.bytes -= share.bytes;
            --files;
            ended[index] = 1;
        }
    };
    workOnFilesAtOnce(
        shares.size(), limits, [&](std::size_t index) { return shares[index]; },
        [&](std::size_t index) -> std::function<void()> {
            started.push_back(index);
            take(index, +1);
            // Every third file is done at its start, as a file that cannot be opened.
            if (index % 3 == 2) {
                take(index, -1);
                return {};
            }
            return [&, index] {
                std::this_thread::yield();
                take(index, -1);
            };
        },
        [&](std::size_t index) {
            const std::lock_guard lock(mutex);
            EXPECT_TRUE(ended[index]) << "file " << index << " finished before its work ended";
            finished.push_back(index);
        });
    std::vector<std::size_t> inOrder(shares.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
    EXPECT_EQ(started, inOrder);
    EXPECT_EQ(finished, inOrder);
    EXPECT_EQ(files, 0u);
}

// Two files are worked on at once: the first one's work ends only after the second's has begun,
// which one after the other could never do; the first is still finished first.
TEST(FilesAtOnce, WorksOnSeveralFilesAtOnceAndFinishesThemInOrder) {
    std::promise<void> secondBegan;
    std::shared_future<void> began = secondBegan.get_future().share();
    std::atomic<bool> waitedInVain = false;
    std::vector<std::size_t> finished;
    workOnFilesAtOnce(
        2, FilesAtOnceLimits{2, 100, 2}, [](std::size_t) { return FileShare{1, 10}; },
        [&](std::size_t index) -> std::function<void()> {
            if (index == 0)
                return [&] {
                    // Far longer than the second file needs to begin; a scheduler that runs the files
                    // one after the other fails here instead of hanging.
                    if (began.wait_for(60s) != std::future_status::ready) waitedInVain = true;
                };
            return [&] { secondBegan.set_value(); };
        },
        [&](std::size_t index) { finished.push_back(index); });
    EXPECT_FALSE(waitedInVain) << "the second file did not begin while the first was worked on";
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1}));
}

// Files whose outputs meet (two saved to one path, or one saved where another is read) are worked
// on one after another, whatever the case of their names; files apart are not held back.
TEST(FilesAtOnce, FilesWhoseOutputsMeetAreFound) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bspconvert-outputs-meet-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    struct Case {
        std::vector<std::string> inputs;
        std::optional<std::string> output;
        OutputTarget::NameRule rule;
        bool meet;
    };
    const std::vector<Case> cases = {
        {{"a.bsp", "b.bsp", "maps/c.bsp"}, std::nullopt, bspconvert::outputName, false},
        {{"Map.bsp", "map.bsp"}, std::nullopt, bspconvert::outputName, true},
        {{"x.bsp", "x_pc.bsp"}, std::nullopt, bspconvert::outputName, true},
        {{"X_PC.BSP", "x.bsp"}, std::nullopt, bspconvert::outputName, true},
        {{"one/a.bsp", "two/a.bsp"}, std::nullopt, bspconvert::outputName, false},
        {{"one/a.bsp", "two/a.bsp"}, folder.string(), bspconvert::outputName, true},
        {{"one/a.bsp", "two/b.bsp"}, folder.string(), bspconvert::outputName, false},
        {{"a.bsp", "A.bsp"}, std::nullopt, bspconvert::gltfOutputName, true},
        {{"a.bsp", "a.glb"}, std::nullopt, bspconvert::gltfOutputName, true},
        {{"a.bsp", "b.bsp"}, std::nullopt, bspconvert::gltfOutputName, false},
    };
    for (const Case& test : cases) {
        OutputTarget target(test.output, test.rule);
        EXPECT_EQ(outputsMeet(target, test.inputs), test.meet) << test.inputs[0] << ", " << test.inputs[1];
        // The run's own target took nothing: the first input still gets its path.
        EXPECT_NO_THROW(target.pathFor(test.inputs[0]));
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace bsp
