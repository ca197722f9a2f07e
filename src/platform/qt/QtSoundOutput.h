#pragma once
#include <memory>

#include "platform/SoundOutput.h"

class QObject;

namespace vextil {

// Sounds through Qt Multimedia. The effects live and play on the main thread;
// calls from other threads are queued there and return at once. Without an
// audio device every sound is silent and nothing is reported.
class QtSoundOutput final : public SoundOutput {
public:
    // Made on the main thread, after the application object.
    QtSoundOutput();
    ~QtSoundOutput() override;
    QtSoundOutput(const QtSoundOutput&) = delete;
    QtSoundOutput& operator=(const QtSoundOutput&) = delete;

    // nullptr when the file cannot be read or is no WAV file.
    std::unique_ptr<PlatformSound> load(const std::filesystem::path& wavFile) override;
    bool hasAudioDevice() const { return hasAudioDevice_; }

private:
    std::unique_ptr<QObject> host_;
    bool hasAudioDevice_ = false;
};

} // namespace vextil
