/*
 * Wraps another sound output so that each start of a sound is written to a stream before it is
 * played. Loading goes to the wrapped output, and its result is put in a decorator that passes
 * volume and stop straight through. Both objects hold the stream by reference, so it must outlive
 * them.
 */
#include "app/SoundReportingOutput.h"

#include <ostream>
#include <string>

namespace vextil {
namespace {

class ReportingSound final : public PlatformSound {
public:
    ReportingSound(std::unique_ptr<PlatformSound> sound, std::string name, std::ostream& report)
        : sound_(std::move(sound)), name_(std::move(name)), report_(report) {}
    void setVolume(float volume) override { sound_->setVolume(volume); }
    void play() override {
        // std::endl flushes, so the line is out before playback begins.
        report_ << SoundReportingOutput::linePrefix << name_ << std::endl;
        sound_->play();
    }
    void stop() override { sound_->stop(); }

private:
    std::unique_ptr<PlatformSound> sound_;
    std::string name_;
    std::ostream& report_;
};

} // namespace

SoundReportingOutput::SoundReportingOutput(std::shared_ptr<SoundOutput> output, std::ostream& report)
    : output_(std::move(output)), report_(report) {}

std::unique_ptr<PlatformSound> SoundReportingOutput::load(const std::filesystem::path& wavFile) {
    auto sound = output_->load(wavFile);
    // Null is handed on unwrapped, because the decorator uses its sound without checking it.
    if (!sound) return nullptr;
    return std::make_unique<ReportingSound>(std::move(sound), wavFile.stem().string(), report_);
}

} // namespace vextil
