#pragma once
#include <memory>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "model/AppDefaults.h"
#include "platform/Paths.h"
#include "platform/SoundOutput.h"

namespace vextil {

// The model layer's part of start-up and termination, for the application's
// one wiring point. In start-up order: wireShared, openLog, registerDefaults,
// preloadSounds; stopLog is the first step of termination.
class ModelStartup {
public:
    ModelStartup() = delete;

    struct Platform {
        std::shared_ptr<const Paths> paths;
        Scheduler& scheduler;
        const Clock& clock;
        NotificationCenter& center;
        std::shared_ptr<SoundOutput> soundOutput;
    };

    // Opens the shared settings store and makes the shared log and sound
    // player. The scheduler, clock and centre must outlive the process's work.
    static void wireShared(const Platform& platform);
    static void openLog();
    // seed: the symbol-replacement store's seeding of its default pairs.
    static void registerDefaults(const AppDefaults::SeedSymbolReplacements& seed = {});
    // In the background; returns at once.
    static void preloadSounds();
    static void stopLog();
};

} // namespace vextil
