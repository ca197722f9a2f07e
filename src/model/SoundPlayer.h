#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SoundPlayerProtocol.h"
#include "platform/Paths.h"
#include "platform/SoundOutput.h"

namespace vextil {

// The process's feedback player. Sounds are preloaded so that a play on the
// key path touches no disk; the switch "SoundEnabled" (absent = on) is read
// at every play.
class SoundPlayer final : public SoundPlayerProtocol, public std::enable_shared_from_this<SoundPlayer> {
public:
    static constexpr double debounceSeconds = 0.3;
    static constexpr double cleanUpSeconds = 2.0;

    // The collaborators must outlive the player's scheduled work.
    static std::shared_ptr<SoundPlayer> create(std::shared_ptr<SoundOutput> output, KeyValueStoreProtocol& settings,
                                               Scheduler& scheduler, const Clock& clock,
                                               std::shared_ptr<const Paths> paths);

    void play(Sound sound) override;
    void preloadSounds() override;

    // The shared player; a silent one until start-up installs the real one.
    static SoundPlayerProtocol& shared();
    static void installShared(std::shared_ptr<SoundPlayerProtocol> player);

private:
    SoundPlayer(std::shared_ptr<SoundOutput> output, KeyValueStoreProtocol& settings, Scheduler& scheduler,
                const Clock& clock, std::shared_ptr<const Paths> paths);
    bool isEnabled() const;
    std::shared_ptr<PlatformSound> load(Sound sound) const;

    std::shared_ptr<SoundOutput> output_;
    KeyValueStoreProtocol& settings_;
    Scheduler& scheduler_;
    const Clock& clock_;
    std::shared_ptr<const Paths> paths_;

    std::mutex mutex_;  // guards the three below; never held while loading or starting a sound
    std::shared_ptr<PlatformSound> currentSound_;
    std::map<Sound, double> lastPlayTime_;
    std::map<Sound, std::shared_ptr<PlatformSound>> soundCache_;
};

} // namespace vextil
