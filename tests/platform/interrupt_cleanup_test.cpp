#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bsp::platform {
namespace {

// Three slots of names up to 15 characters, as a handler would see them.
using Registry = InterruptCleanup<char, 16, 3>;

// The names that an interrupt's handler removes (each one once: a second time fails the test).
std::set<std::string> removedBy(Registry& registry) {
    std::set<std::string> removed;
    registry.removeAll([&](const char* name) { EXPECT_TRUE(removed.insert(name).second) << name; });
    return removed;
}

// An interrupt removes exactly the files whose saves are in flight: not one that was moved into
// place or removed by its owner, each once, and only what fits in a slot.
TEST(InterruptCleanup, AnInterruptRemovesTheFilesInFlightOnly) {
    Registry registry;
    const int committed = registry.arm("a.tmp-1");
    const int inFlight = registry.arm("b.tmp-2");
    ASSERT_GE(committed, 0);
    ASSERT_GE(inFlight, 0);
    EXPECT_NE(committed, inFlight);
    // The owner takes its slot back to rename the file into place; its slot is free again.
    ASSERT_TRUE(registry.claim(committed));
    registry.release(committed);
    const int third = registry.arm("c.tmp-3");
    const int fourth = registry.arm("d.tmp-4");
    ASSERT_GE(third, 0);
    ASSERT_GE(fourth, 0);
    // Every slot taken, or a name too long for one: not kept.
    EXPECT_EQ(registry.arm("e.tmp-5"), Registry::kNotKept);
    ASSERT_TRUE(registry.claim(fourth));  // its owner removed it
    registry.release(fourth);
    EXPECT_EQ(registry.arm("a-name-of-16-chr"), Registry::kNotKept);
    EXPECT_EQ(registry.arm("fifteen-chr.tmp"), fourth);

    EXPECT_EQ(removedBy(registry), (std::set<std::string>{"b.tmp-2", "c.tmp-3", "fifteen-chr.tmp"}));
    // A second signal's handler finds nothing more to remove.
    EXPECT_EQ(removedBy(registry), std::set<std::string>{});
}

// Once an interrupt has begun, a save that goes on cannot move its file into place (the handler
// has removed it), and a file created afterwards is not kept: its creator removes it itself.
TEST(InterruptCleanup, AfterAnInterruptNoSaveGoesThrough) {
    Registry registry;
    const int slot = registry.arm("a.tmp-1");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(removedBy(registry), std::set<std::string>{"a.tmp-1"});
    EXPECT_FALSE(registry.claim(slot));
    EXPECT_EQ(registry.arm("b.tmp-2"), Registry::kEnding);
    EXPECT_EQ(removedBy(registry), std::set<std::string>{});
}

}  // namespace
}  // namespace bsp::platform
