/*
 * Logs loads, plays and stops in a State shared by the output and the sounds it hands out, so a
 * sound may outlive the output and still record. Access to the log and the failing stems goes
 * through the State's mutex.
 */
#include "fakes/FakeSoundOutput.h"

namespace vextil::fakes {
namespace {

class FakeSound final : public PlatformSound {
public:
    FakeSound(std::shared_ptr<FakeSoundOutput::State> state, std::string stem)
        : state_(std::move(state)), stem_(std::move(stem)) {}
    // Changing the volume makes no log entry; the next play or stop carries the value.
    void setVolume(float volume) override { volume_ = volume; }
    void play() override { state_->record({FakeSoundOutput::Event::Kind::Play, stem_, volume_}); }
    void stop() override { state_->record({FakeSoundOutput::Event::Kind::Stop, stem_, volume_}); }

private:
    std::shared_ptr<FakeSoundOutput::State> state_;
    std::string stem_;
    float volume_ = 1.0f;
};

} // namespace

std::unique_ptr<PlatformSound> FakeSoundOutput::load(const std::filesystem::path& wavFile) {
    std::string stem = wavFile.stem().string();
    // Recorded before the failure check, so failed loads count in loadCount. It must stay outside
    // the lock below, because record takes the same non-recursive mutex.
    state_->record({Event::Kind::Load, stem, 0});
    {
        std::lock_guard lock(state_->mutex);
        if (state_->failing.count(stem)) return nullptr;
    }
    return std::make_unique<FakeSound>(state_, stem);
}

void FakeSoundOutput::failLoading(const std::string& stem) {
    std::lock_guard lock(state_->mutex);
    state_->failing.insert(stem);
}

std::vector<FakeSoundOutput::Event> FakeSoundOutput::events() const {
    // Returns a copy made under the lock, which lets played and loadCount walk the events without
    // holding it.
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<std::string> FakeSoundOutput::played() const {
    std::vector<std::string> out;
    for (auto& e : events())
        if (e.kind == Event::Kind::Play) out.push_back(e.sound);
    return out;
}

int FakeSoundOutput::loadCount() const {
    int n = 0;
    for (auto& e : events()) n += e.kind == Event::Kind::Load;
    return n;
}

void FakeSoundOutput::clear() {
    std::lock_guard lock(state_->mutex);
    // Stems set to fail stay so after a clear.
    state_->events.clear();
}

} // namespace vextil::fakes
