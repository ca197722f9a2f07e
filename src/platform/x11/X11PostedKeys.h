#pragma once
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

namespace vextil {

// The keys this program sent through XTest, in order, so that the tap can tell
// them from other tools' XTest input when their raw events come back.
class X11PostedKeys {
public:
    enum class Kind { Own, Replayed };

    void add(unsigned keycode, bool down, Kind kind);
    // Takes the oldest matching entry; older unmatched entries that are stale
    // (the server dropped them) are discarded on the way.
    std::optional<Kind> take(unsigned keycode, bool down);
    size_t size() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        unsigned keycode;
        bool down;
        Kind kind;
        Clock::time_point when;
    };
    static constexpr std::chrono::seconds staleAfter{2};
    static constexpr size_t capacity = 4096;

    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

} // namespace vextil
