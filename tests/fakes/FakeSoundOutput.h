#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SoundOutput.h"

namespace vextil::fakes {

// Records what is loaded and played; sounds are named by their file's stem.
class FakeSoundOutput final : public SoundOutput {
public:
    struct Event {
        enum class Kind { Load, Play, Stop } kind;
        std::string sound;
        float volume = 0;  // at the time of a play
        bool operator==(const Event&) const = default;
    };

    std::unique_ptr<PlatformSound> load(const std::filesystem::path& wavFile) override;

    // Loads of these stems fail as an unreadable file would.
    void failLoading(const std::string& stem);

    std::vector<Event> events() const;
    // The stems of every play, in order.
    std::vector<std::string> played() const;
    int loadCount() const;
    void clear();

    struct State {
        mutable std::mutex mutex;
        std::vector<Event> events;
        std::set<std::string> failing;
        void record(Event e) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
        }
    };

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace vextil::fakes
