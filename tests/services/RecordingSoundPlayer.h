/*
 * Stores requested sounds in call order instead of playing them; a mutex guards the list, and
 * played() returns a copy, so reading is independent of later calls.
 */
#pragma once
#include <mutex>
#include <vector>

#include "model/SoundPlayerProtocol.h"

namespace vextil::testsupport {

using Sound = SoundPlayerProtocol::Sound;

// Records every sound asked for.
class RecordingSoundPlayer final : public SoundPlayerProtocol {
public:
    void play(Sound sound) override {
        std::lock_guard lock(mutex_);
        played_.push_back(sound);
    }
    void preloadSounds() override {}
    std::vector<Sound> played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Sound> played_;
};

} // namespace vextil::testsupport
