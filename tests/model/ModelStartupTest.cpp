#include <gtest/gtest.h>

#include <fstream>

#include "fakes/TempDir.h"
#include "fakes/FakeSoundOutput.h"
#include "fakes/ManualScheduler.h"
#include "model/JsonKeyValueStore.h"
#include "model/Log.h"
#include "model/ModelStartup.h"
#include "model/SettingsKeys.h"
#include "model/SoundPlayer.h"

using vextil::testing::TempDir;

using namespace vextil;

namespace {

class TreePaths final : public Paths {
public:
    explicit TreePaths(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path dataDir() const override { return root_ / "data" / "Vextil"; }
    std::filesystem::path logDir() const override { return root_ / "state" / "Vextil"; }
    std::filesystem::path configDir() const override { return root_ / "config" / "Vextil"; }
    std::vector<std::filesystem::path> resourceDirs() const override {
        return {std::filesystem::path(VEXTIL_SOURCE_DIR) / "resources"};
    }

private:
    std::filesystem::path root_;
};

TEST(ModelStartup, StartUpStepsOpenTheLogPersistTheDefaultsAndPreloadTheShippedSounds) {
    TempDir temp;
    fakes::ManualScheduler scheduler;
    NotificationCenter center;
    auto output = std::make_shared<fakes::FakeSoundOutput>();
    auto paths = std::make_shared<TreePaths>(temp.path());
    ModelStartup::wireShared({paths, scheduler, scheduler, center, output});
    ModelStartup::openLog();
    bool seeded = false;
    ModelStartup::registerDefaults([&](KeyValueStoreProtocol&) { seeded = true; });
    ModelStartup::preloadSounds();
    scheduler.runUntilIdle();

    EXPECT_TRUE(seeded);
    EXPECT_TRUE(std::filesystem::exists(paths->logDir() / "debug.log"));
    EXPECT_TRUE(JsonKeyValueStore(paths->configDir(), nullptr).isStored(SettingsKeys::autoReplacementEnabled));
    EXPECT_EQ(output->loadCount(), 5);  // all five ship with the program

    ModelStartup::stopLog();
    scheduler.runUntilIdle();
    SoundPlayer::installShared(nullptr);
    Log::installShared(nullptr);
    AppDefaults::installShared(nullptr);
}

} // namespace
