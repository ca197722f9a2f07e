#pragma once
#include <array>
#include <string_view>

namespace vextil {

// Short feedback sounds, callable from any thread.
class SoundPlayerProtocol {
public:
    // Raw value: the sound's file name without ".wav".
    enum class Sound { success, wordChanged, send, error, saved };
    static constexpr std::array<Sound, 5> allSounds = {Sound::success, Sound::wordChanged, Sound::send,
                                                       Sound::error, Sound::saved};
    static std::string_view fileName(Sound sound);
    static float volume(Sound sound);

    virtual ~SoundPlayerProtocol() = default;
    // Returns at once; a sound asked for again within 0.3 s is dropped.
    virtual void play(Sound sound) = 0;
    // Loads all sounds in the background, once at start-up.
    virtual void preloadSounds() = 0;
};

} // namespace vextil
