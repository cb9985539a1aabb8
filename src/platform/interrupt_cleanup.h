#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace bsp::platform {

// The names of the temporary files in flight, kept where an interrupt handler finds them without
// allocating or locking: a POSIX signal handler, or a Windows console control handler, which runs
// on a thread of its own. Each slot goes through these states:
//   Free -> Claimed (its owner writes the name) -> Armed,
//   Armed -> Claimed (its owner moves the file into place or removes it) -> Free,
//   Armed -> Removing (a handler removes the file) -> Removed, for good: the process is ending.
// A Claimed slot belongs to its owner and a Removing one to a handler; the other waits until it
// has passed. So a handler never removes a file that its owner is renaming into place (the output
// is never removed), and an owner never renames a file that a handler has removed. The owner keeps
// interrupts off its own thread while it holds a slot Claimed (POSIX: the signals are blocked
// there), so that a handler that waits never waits for the thread it runs on.
template <typename Char, std::size_t kLength, std::size_t kSlots>
class InterruptCleanup {
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "a signal handler may only use lock-free atomics");

public:
    // What arm() answers besides a slot.
    static constexpr int kNotKept = -1;  // every slot is taken, or the name is too long
    static constexpr int kEnding = -2;   // an interrupt is ending the process

    // Keeps `name` (a file that exists) for an interrupt: its slot, Armed. kNotKept leaves the file
    // to its owner alone. kEnding: an interrupt has begun; the file may already be gone, and what
    // is left of it is the caller's to remove.
    int arm(std::basic_string_view<Char> name) {
        if (name.size() >= kLength) return kNotKept;
        for (std::size_t index = 0; index < kSlots; ++index) {
            Slot& slot = slots_[index];
            int expected = kFree;
            if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
            name.copy(slot.name.data(), name.size());
            slot.name[name.size()] = Char{};
            slot.state.store(kArmed);
            // A handler sets ending_ before it looks at any slot: either it sees this slot Armed, or
            // this sees ending_ set (and takes the slot back, unless the handler has it).
            if (ending_.load()) {
                if (claim(static_cast<int>(index))) release(static_cast<int>(index));
                return kEnding;
            }
            return static_cast<int>(index);
        }
        return kNotKept;
    }

    // Takes an Armed slot back, to move or remove its file: false when a handler has it (the file
    // is being removed and the process is ending).
    bool claim(int slot) {
        int expected = kArmed;
        return slots_[static_cast<std::size_t>(slot)].state.compare_exchange_strong(expected, kClaimed);
    }

    // Frees a claimed slot once its file has been moved into place or removed.
    void release(int slot) { slots_[static_cast<std::size_t>(slot)].state.store(kFree); }

    // For the handler: removes every kept file with `remove` (called with the name, a C string).
    // Waits for a slot that its owner holds, and for one that another handler is removing.
    template <typename Remove>
    void removeAll(Remove remove) noexcept {
        ending_.store(true);
        for (Slot& slot : slots_) {
            for (;;) {
                int state = slot.state.load();
                if (state == kFree || state == kRemoved) break;
                if (state == kArmed && slot.state.compare_exchange_strong(state, kRemoving)) {
                    remove(slot.name.data());
                    slot.state.store(kRemoved);
                    break;
                }
                // Claimed or Removing: another thread is on it and leaves it soon.
            }
        }
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kClaimed = 1;
    static constexpr int kArmed = 2;
    static constexpr int kRemoving = 3;
    static constexpr int kRemoved = 4;

    struct Slot {
        std::atomic<int> state{kFree};
        std::array<Char, kLength> name{};
    };
    std::array<Slot, kSlots> slots_{};
    std::atomic<bool> ending_{false};
};

}  // namespace bsp::platform
