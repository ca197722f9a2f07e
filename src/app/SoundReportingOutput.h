#pragma once
#include <iosfwd>
#include <memory>

#include "platform/SoundOutput.h"

namespace vextil {

// A sound output that names each sound on a stream as it starts, then plays
// it through the real output. The test build uses it, so that tests on a
// machine without an audio device still hear which sound the program chose.
class SoundReportingOutput final : public SoundOutput {
public:
    SoundReportingOutput(std::shared_ptr<SoundOutput> output, std::ostream& report);
    std::unique_ptr<PlatformSound> load(const std::filesystem::path& wavFile) override;

    // The line written for a sound: "vextil: sound <file name without .wav>".
    static constexpr const char* linePrefix = "vextil: sound ";

private:
    std::shared_ptr<SoundOutput> output_;
    std::ostream& report_;
};

} // namespace vextil
