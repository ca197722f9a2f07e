#pragma once
#include <filesystem>
#include <memory>

namespace vextil {

// A loaded sound, ready to play without touching the disk.
class PlatformSound {
public:
    virtual ~PlatformSound() = default;
    virtual void setVolume(float volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // nullptr when the file cannot be loaded. Playback without an audio device is silent.
    virtual std::unique_ptr<PlatformSound> load(const std::filesystem::path& wavFile) = 0;
};

} // namespace vextil
