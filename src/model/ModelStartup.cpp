/*
 * Forwards the start-up and termination steps to the shared settings, log and sound player.
 */
#include "model/ModelStartup.h"

#include "model/Log.h"
#include "model/SoundPlayer.h"

namespace vextil {

void ModelStartup::wireShared(const Platform& p) {
    // Comes first because the sound player below is built on AppDefaults::shared().
    AppDefaults::openShared(p.paths->configDir(), p.center);
    Log::installShared(std::make_shared<Log>(p.paths->logDir(), p.scheduler, p.clock));
    SoundPlayer::installShared(SoundPlayer::create(p.soundOutput, AppDefaults::shared(), p.scheduler, p.clock, p.paths));
}

void ModelStartup::openLog() {
    // Does nothing when no log was installed, so wireShared() must have run before.
    if (auto log = Log::shared()) log->start();
}

void ModelStartup::registerDefaults(const AppDefaults::SeedSymbolReplacements& seed) {
    AppDefaults::registerDefaults(AppDefaults::shared(), seed);
}

void ModelStartup::preloadSounds() { SoundPlayer::shared().preloadSounds(); }

void ModelStartup::stopLog() {
    if (auto log = Log::shared()) log->stop();
}

} // namespace vextil
