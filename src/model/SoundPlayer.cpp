/*
 * Plays short feedback sounds and holds the process-wide player behind shared(). A play passes the
 * settings switch, then the debounce check and cache lookup under the lock, then loads the file if
 * it was not cached, replaces the current sound and schedules its release. Preloading fills the
 * cache from a background task. Both background tasks reach the player through weak_from_this(),
 * so it has to be owned by a shared_ptr, which create() ensures.
 */
#include "model/SoundPlayer.h"

#include <utility>

namespace vextil {

namespace {

struct SoundTexts {
    std::string_view file;
    float volume;
};

// Indexed by the Sound value, so rows follow that enum's order: wordChanged has value 1 and gives
// "word_changed" at volume 0.3.
constexpr SoundTexts kSounds[] = {
    {"swap", 0.2f}, {"word_changed", 0.3f}, {"send", 0.3f}, {"error", 0.2f}, {"saved", 0.3f},
};

class SilentSoundPlayer final : public SoundPlayerProtocol {
public:
    void play(Sound) override {}
    void preloadSounds() override {}
};

std::mutex sharedMutex;
std::shared_ptr<SoundPlayerProtocol> sharedPlayer;

} // namespace

std::string_view SoundPlayerProtocol::fileName(Sound sound) { return kSounds[static_cast<size_t>(sound)].file; }
float SoundPlayerProtocol::volume(Sound sound) { return kSounds[static_cast<size_t>(sound)].volume; }

SoundPlayer::SoundPlayer(std::shared_ptr<SoundOutput> output, KeyValueStoreProtocol& settings, Scheduler& scheduler,
                         const Clock& clock, std::shared_ptr<const Paths> paths)
    : output_(std::move(output)), settings_(settings), scheduler_(scheduler), clock_(clock), paths_(std::move(paths)) {}

std::shared_ptr<SoundPlayer> SoundPlayer::create(std::shared_ptr<SoundOutput> output, KeyValueStoreProtocol& settings,
                                                 Scheduler& scheduler, const Clock& clock,
                                                 std::shared_ptr<const Paths> paths) {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SoundPlayer>(
        new SoundPlayer(std::move(output), settings, scheduler, clock, std::move(paths)));
}

bool SoundPlayer::isEnabled() const {
    auto value = settings_.object("SoundEnabled");
    if (!value) return true;
    if (auto b = std::get_if<bool>(&*value)) return *b;
    // A switch stored as an integer counts too, with 0 as off; a value of any other type leaves
    // the sounds on.
    if (auto i = std::get_if<int64_t>(&*value)) return *i != 0;
    return true;
}

std::shared_ptr<PlatformSound> SoundPlayer::load(Sound sound) const {
    if (!paths_ || !output_) return nullptr;
    auto file = paths_->findResource(std::string(fileName(sound)) + ".wav", "Sounds");
    if (!file) return nullptr;
    return output_->load(*file);
}

void SoundPlayer::play(Sound sound) {
    if (!isEnabled()) return;
    const double now = clock_.monotonic().count();
    std::shared_ptr<PlatformSound> platformSound;
    {
        std::lock_guard lock(mutex_);
        auto last = lastPlayTime_.find(sound);
        if (last != lastPlayTime_.end() && now - last->second < debounceSeconds) return;
        // Set before loading, so a sound whose file is missing is debounced as well. A dropped
        // request does not renew the time: of plays at 0, 0.2 and 0.35 s, the second is dropped
        // and the third goes through.
        lastPlayTime_[sound] = now;
        if (auto cached = soundCache_.find(sound); cached != soundCache_.end()) platformSound = cached->second;
    }
    if (!platformSound) platformSound = load(sound);  // not preloaded yet: read it now, uncached
    if (!platformSound) return;
    platformSound->setVolume(volume(sound));
    std::shared_ptr<PlatformSound> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(currentSound_, platformSound);
    }
    // A cached sound played twice in a row is the same object as the previous one, so the stop
    // must come before play() or it would cut off the new playback.
    if (previous) previous->stop();
    platformSound->play();

    // Releases the sound once it has surely ended, unless a newer one took its place.
    std::weak_ptr<SoundPlayer> weak = weak_from_this();
    std::weak_ptr<PlatformSound> started = platformSound;
    scheduler_.postBackgroundAfter(Priority::Utility, Seconds(cleanUpSeconds), [weak, started] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        if (self->currentSound_ && self->currentSound_ == started.lock()) self->currentSound_.reset();
    });
}

void SoundPlayer::preloadSounds() {
    std::weak_ptr<SoundPlayer> weak = weak_from_this();
    scheduler_.postBackground(Priority::Utility, [weak] {
        for (Sound sound : allSounds) {
            // Locked anew for each sound, so the task does not keep the player alive between
            // sounds and ends early once it is gone.
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<PlatformSound> loaded = self->load(sound);
            if (!loaded) continue;
            loaded->setVolume(volume(sound));
            std::lock_guard lock(self->mutex_);
            self->soundCache_[sound] = std::move(loaded);
        }
    });
}

SoundPlayerProtocol& SoundPlayer::shared() {
    // Static, so a reference handed out before a player is installed stays valid afterwards.
    static SilentSoundPlayer silent;
    std::lock_guard lock(sharedMutex);
    return sharedPlayer ? *sharedPlayer : silent;
}

void SoundPlayer::installShared(std::shared_ptr<SoundPlayerProtocol> player) {
    std::lock_guard lock(sharedMutex);
    sharedPlayer = std::move(player);
}

} // namespace vextil
