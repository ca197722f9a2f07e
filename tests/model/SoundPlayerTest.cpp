/*
 * Drives a sound player through a fake output, an in-memory settings store and a hand-moved clock,
 * so debounce, preloading and clean-up are checked without audio or real waiting. The fixture
 * writes stub files into a temporary folder and builds the player on it; a test then plays sounds,
 * moves the clock and reads what the fake recorded. Background work waits in the same scheduler
 * until a test runs it, which is why preloading has its own helper. The last two tests use the
 * static tables and the shared player without the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/TempDir.h"
#include "fakes/FakeSoundOutput.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "model/SoundPlayer.h"

using vextil::testing::TempDir;

using namespace vextil;
using namespace std::chrono_literals;
using Sound = SoundPlayer::Sound;
using Kind = fakes::FakeSoundOutput::Event::Kind;

namespace {

// Answers each directory query with the same folder, so resources are looked up only below the
// test's temporary folder.
class FolderPaths final : public Paths {
public:
    explicit FolderPaths(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dataDir() const override { return dir_; }
    std::filesystem::path logDir() const override { return dir_; }
    std::filesystem::path configDir() const override { return dir_; }
    std::vector<std::filesystem::path> resourceDirs() const override { return {dir_}; }

private:
    std::filesystem::path dir_;
};

// Members are destroyed in reverse order: the player goes first, while the settings, scheduler and
// folder it was built on still exist.
class SoundPlayerTest : public ::testing::Test {
protected:
    TempDir resources;
    fakes::ManualScheduler scheduler;
    fakes::InMemoryKeyValueStore settings;
    // Held here as well as by the player, so the record can still be read after a test drops the
    // player.
    std::shared_ptr<fakes::FakeSoundOutput> output = std::make_shared<fakes::FakeSoundOutput>();
    std::shared_ptr<SoundPlayer> player;

    void SetUp() override {
        std::filesystem::create_directories(resources.path() / "Sounds");
        // One sound is left without a file on purpose; the missing-file test and the expected load
        // count of 4 depend on it.
        for (Sound s : SoundPlayer::allSounds)
            if (s != Sound::saved) addFile(s);
        // One scheduler fills both scheduler arguments, so a single clock drives all the player's
        // work.
        player = SoundPlayer::create(output, settings, scheduler, scheduler,
                                     std::make_shared<FolderPaths>(resources.path()));
    }
    void addFile(Sound s) {
        // Four bytes are enough because the fake output accepts them. The stream is a temporary,
        // so the file is closed and complete when the statement ends.
        std::ofstream(resources.path() / "Sounds" / (std::string(SoundPlayer::fileName(s)) + ".wav")) << "RIFF";
    }
    // Loads the sounds by running the queued work, then empties the record so that a test sees
    // only events from its own plays.
    void preload() {
        player->preloadSounds();
        scheduler.runUntilIdle();
        output->clear();
    }
};

TEST_F(SoundPlayerTest, SameSoundWithinTheDebounceIsDropped) {
    struct Case {
        Seconds gap;
        size_t plays;
    };
    // The limit itself counts as elapsed: a gap of 0.299 s drops the second play, 0.3 s lets it
    // through.
    for (auto c : {Case{0.2s, 1}, Case{0.299s, 1}, Case{0.3s, 2}, Case{1s, 2}}) {
        output->clear();
        // Lets the debounce from the previous case run out; otherwise the first play of this case
        // would be dropped too.
        scheduler.advance(10s);
        player->play(Sound::wordChanged);
        scheduler.advance(c.gap);
        player->play(Sound::wordChanged);
        EXPECT_EQ(output->played().size(), c.plays) << c.gap.count();
    }
}

TEST_F(SoundPlayerTest, DifferentSoundsBothPlayAndTheNewOneStopsTheOld) {
    preload();
    player->play(Sound::success);
    player->play(Sound::send);
    // Both plays happen at the same instant, so the debounce must be kept per sound. The old
    // sound's Stop comes before the new Play and carries the old sound's volume.
    EXPECT_EQ(output->events(), (std::vector<fakes::FakeSoundOutput::Event>{
                                    {Kind::Play, "swap", 0.2f}, {Kind::Stop, "swap", 0.2f}, {Kind::Play, "send", 0.3f}}));
}

TEST_F(SoundPlayerTest, SoundEnabledSwitch) {
    preload();
    player->play(Sound::error);  // absent: on
    EXPECT_EQ(output->played(), std::vector<std::string>{"error"});
    // Moves past the debounce of the first play, so that only the switch can explain why the count
    // stays at 1.
    scheduler.advance(1s);
    settings.set("SoundEnabled", false);
    player->play(Sound::error);
    EXPECT_EQ(output->played().size(), 1u);
    settings.set("SoundEnabled", true);
    player->play(Sound::error);  // the muted play did not start a debounce
    EXPECT_EQ(output->played().size(), 2u);
}

// The attempts fall at t = 0 (no file), 0.1 (file present, but debounced) and 0.4. The last is at
// least 0.3 s after both earlier ones, and it also shows that a missing file is not remembered as
// missing.
TEST_F(SoundPlayerTest, MissingFileIsSilentButStillDebounced) {
    player->play(Sound::saved);
    EXPECT_TRUE(output->played().empty());
    addFile(Sound::saved);
    scheduler.advance(0.1s);
    player->play(Sound::saved);
    EXPECT_TRUE(output->played().empty());
    scheduler.advance(0.3s);
    player->play(Sound::saved);
    EXPECT_EQ(output->played(), std::vector<std::string>{"saved"});
}

TEST_F(SoundPlayerTest, PreloadedSoundsPlayWithoutLoadingAgain) {
    player->preloadSounds();
    EXPECT_EQ(output->loadCount(), 0);  // in the background, not on the caller's thread
    scheduler.runUntilIdle();
    EXPECT_EQ(output->loadCount(), 4);  // "saved" has no file
    // Resets the load count as well as the events, so the 0 expected below covers only the two
    // plays.
    output->clear();
    player->play(Sound::wordChanged);
    scheduler.advance(1s);
    player->play(Sound::wordChanged);
    EXPECT_EQ(output->loadCount(), 0);
    EXPECT_EQ(output->played().size(), 2u);
}

// Two plays give two loads: a sound loaded just for a play is not kept for the next one.
TEST_F(SoundPlayerTest, WithoutPreloadEachPlayLoadsTheFile) {
    player->play(Sound::send);
    scheduler.advance(1s);
    player->play(Sound::send);
    EXPECT_EQ(output->loadCount(), 2);
    EXPECT_EQ(output->played().size(), 2u);
}

TEST_F(SoundPlayerTest, CleanUpReleasesOnlyTheSoundItWasScheduledFor) {
    preload();
    player->play(Sound::success);
    scheduler.advance(2.1s);
    player->play(Sound::send);  // the first was released: nothing to stop
    scheduler.advance(1.0s);    // t = 3.1: the first clean-up is long past, the second not yet due
    player->play(Sound::error);
    // No Stop for "swap" shows that it had been released by 2.1 s, and that releasing records no
    // event. The Stop for "send", one second after it began, shows that it was still held.
    EXPECT_EQ(output->events(), (std::vector<fakes::FakeSoundOutput::Event>{
                                    {Kind::Play, "swap", 0.2f}, {Kind::Play, "send", 0.3f},
                                    {Kind::Stop, "send", 0.3f}, {Kind::Play, "error", 0.2f}}));
}

// The first clean-up falls between 1.9 s and 2.1 s, when "send" is already the current sound. If
// it released whatever is current, the play of "error" would find nothing to stop and the Stop
// searched for below would be missing.
TEST_F(SoundPlayerTest, EarlierCleanUpDoesNotReleaseALaterSound) {
    player->play(Sound::success);
    scheduler.advance(1.9s);
    player->play(Sound::send);
    scheduler.advance(0.2s);  // the first sound's clean-up ran
    player->play(Sound::error);
    auto events = output->events();
    EXPECT_NE(std::find(events.begin(), events.end(), fakes::FakeSoundOutput::Event{Kind::Stop, "send", 0.3f}),
              events.end());
}

// The play loads its file at once, while the preload is still queued when the player goes. Running
// everything left over must add no loads to that one.
TEST_F(SoundPlayerTest, PendingWorkOutlivingThePlayerDoesNothing) {
    player->preloadSounds();
    player->play(Sound::send);
    player.reset();
    scheduler.runAll();
    EXPECT_EQ(output->loadCount(), 1);  // only the play's own load
}

TEST(SoundPlayerSounds, FileNamesAndVolumes) {
    // Compared as an ordered list, so the order of allSounds is fixed here along with names and
    // volumes. File names need not match the enumerators: success plays "swap".
    std::vector<std::pair<std::string_view, float>> table;
    for (Sound s : SoundPlayer::allSounds) table.emplace_back(SoundPlayer::fileName(s), SoundPlayer::volume(s));
    EXPECT_EQ(table, (std::vector<std::pair<std::string_view, float>>{
                         {"swap", 0.2f}, {"word_changed", 0.3f}, {"send", 0.3f}, {"error", 0.2f}, {"saved", 0.3f}}));
}

// Passes by returning: neither call may depend on an output having been supplied.
TEST(SoundPlayerShared, IsSilentUntilInstalled) {
    SoundPlayer::shared().play(Sound::error);  // must not crash
    SoundPlayer::shared().preloadSounds();
}

} // namespace
