#include <cstring>
#include <new>

#include "DictionarySyncFixture.h"

namespace vextil::testing {
namespace {

using Words = std::vector<std::string>;

class DictionarySyncTriggersTest : public DictionarySyncFixture {
protected:
    // As the start-up does it: the version comparison in a main-thread task,
    // then the empty-list check, both under way together.
    void launch() {
        bool compared = false, checked = false;
        scheduler.postMain([&] { service->performSync([&] { compared = true; }); });
        service->syncOnLaunch([&] { checked = true; });
        pumpUntil([&] { return compared && checked; });
        settle();
    }
    // The 3 s pause after a save, then whatever it decides, to its end.
    void afterPause(const std::function<bool()>& finished) {
        scheduler.advance(DictionarySyncService::uploadDelay);
        pumpUntil(finished);
        settle();
    }
    void goOffline() {
        server.injectFault(versionPath, dropped(-1));
        server.injectFault(syncPath, dropped(-1));
    }
    void goOnline() { server.clearFaults(); }
};

// ---- Start and wake ----

TEST_F(DictionarySyncTriggersTest, LaunchWithAnEmptyListTakesTheServerCopy) {
    server.setDictionary(key, {"b", "a"}, 500);
    launch();
    EXPECT_EQ(localWords(), (Words{"a", "b"}));
    EXPECT_GE(downloads(), 1u); // one or both of the two checks may ask
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(service->syncState().localTimestamp, 500);
}

TEST_F(DictionarySyncTriggersTest, LaunchWithTheServerWordsTransfersNothing) {
    ASSERT_TRUE(dictionary.saveWords({"a"}).ok());
    server.setDictionary(key, {"a"}, 555);
    launch();
    EXPECT_EQ(downloads() + uploads(), 0u);
    EXPECT_EQ(service->syncState().localTimestamp, 555);
    EXPECT_FALSE(modified());
}

TEST_F(DictionarySyncTriggersTest, LaunchTakesAServerListChangedElsewhereWhenNothingHereIsUnsent) {
    agreeOn({"a", "b"});
    server.setDictionary(key, {"a", "c"}, 2000);
    restart();
    launch();
    EXPECT_EQ(localWords(), (Words{"a", "c"}));
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(DictionarySyncTriggersTest, LaunchWithoutAServerDoesNothing) {
    agreeOn({"a"});
    addWord("b");
    restart();
    goOffline();
    launch();
    EXPECT_EQ(localWords(), (Words{"a", "b"}));
    EXPECT_TRUE(modified());
}

TEST_F(DictionarySyncTriggersTest, WakeRunsOneVersionComparison) {
    agreeOn({"a"});
    const size_t before = versionChecks();
    server.setDictionary(key, {"a", "z"}, 3000);
    workspace.post(Workspace::didWake);
    pumpUntil([&] { return localWords() == Words{"a", "z"}; });
    settle();
    EXPECT_EQ(versionChecks(), before + 1);
    EXPECT_EQ(downloads(), 1u);
}

TEST_F(DictionarySyncTriggersTest, AListEmptiedHereIsUploadedNotRefilled) {
    agreeOn({"a", "b"});
    ASSERT_TRUE(dictionary.saveWords({}).ok());
    restart();
    launch();
    EXPECT_TRUE(localWords().empty());
    EXPECT_TRUE(serverWords().empty());
    EXPECT_EQ(downloads(), 0u);
}

// ---- The delayed upload ----

TEST_F(DictionarySyncTriggersTest, ABurstOfSavesLeadsToOneCheckAndOneUploadThreeSecondsAfterTheLast) {
    agreeOn({"a"});
    const size_t before = versionChecks();
    addWord("b");
    scheduler.advance(Seconds(1));
    addWord("c");
    scheduler.advance(Seconds(1));
    addWord("d");
    scheduler.advance(Seconds(2.9));
    settle();
    EXPECT_EQ(versionChecks(), before);

    scheduler.advance(Seconds(0.1));
    pumpUntil([&] { return uploads() == 1; });
    settle();
    EXPECT_EQ(versionChecks(), before + 1);
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(serverWords(), (Words{"a", "b", "c", "d"}));
    EXPECT_FALSE(modified());
}

TEST_F(DictionarySyncTriggersTest, ASaveUploadsWhenTheVersionCheckFails) {
    agreeOn({"a"});
    server.injectFault(versionPath, answer(500, R"({"error":"down"})"));
    addWord("b");
    afterPause([&] { return uploads() == 1; });
    EXPECT_EQ(serverWords(), (Words{"a", "b"}));
    EXPECT_EQ(retries(), 0);
}

TEST_F(DictionarySyncTriggersTest, FailedDelayedUploadsAreCounted) {
    agreeOn({"a"});
    goOffline();
    for (int i = 1; i <= 4; ++i) {
        addWord("w" + std::string(static_cast<size_t>(i), 'a'));
        afterPause([&] { return retries() == std::min(i, 3) && !service->syncState().isSyncing; });
    }
    EXPECT_EQ(retries(), 3);
    goOnline();
    addWord("last");
    afterPause([&] { return retries() == 0; });
    EXPECT_EQ(serverWords(), sorted({"a", "last", "wa", "waa", "waaa", "waaaa"}));
}

// ---- Every word kept ----

// An edit made offline, uploaded at the next start whether or not another
// device changed the server meanwhile.
TEST_F(DictionarySyncTriggersTest, AnEditMadeOfflineSurvivesTheNextStart) {
    struct Case {
        const char* name;
        Words elsewhere; // the server's list after another device's upload; empty: unchanged
        Words expected;
    } cases[] = {
        {"server unchanged", {}, {"a", "b", "mine"}},
        {"server changed too", {"a", "b", "theirs"}, {"a", "b", "mine", "theirs"}},
        {"word removed elsewhere", {"a"}, {"a", "b", "mine"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        agreeOn({"a", "b"});
        goOffline();
        addWord("mine");
        afterPause([&] { return retries() > 0 && !service->syncState().isSyncing; });
        EXPECT_TRUE(modified());

        goOnline();
        if (!c.elsewhere.empty()) server.setDictionary(key, c.elsewhere, 9'000'000'000'000);
        restart();
        launch();
        EXPECT_EQ(localWords(), c.expected);
        EXPECT_EQ(serverWords(), c.expected);
        EXPECT_FALSE(modified());
        store.set(DictionarySyncService::retryCountKey, int64_t{0});
    }
}

TEST_F(DictionarySyncTriggersTest, AnEditFollowedByAQuitWithinSecondsIsUploadedAtTheNextStart) {
    agreeOn({"a"});
    const size_t before = versionChecks();
    addWord("b");
    scheduler.advance(Seconds(1));
    restart(); // quits before the pause ends
    scheduler.advance(Seconds(10));
    settle();
    EXPECT_EQ(versionChecks(), before);

    launch();
    EXPECT_EQ(serverWords(), (Words{"a", "b"}));
    EXPECT_EQ(localWords(), (Words{"a", "b"}));
    EXPECT_EQ(downloads(), 0u);
}

// A version comparison (wake, or the start of another instance) while the
// upload still pauses must not take the server's older list.
TEST_F(DictionarySyncTriggersTest, AVersionCheckDuringTheUploadPauseKeepsTheSave) {
    agreeOn({"a"});
    addWord("b");
    scheduler.advance(Seconds(1));
    workspace.post(Workspace::didWake);
    pumpUntil([&] { return uploads() == 1; });
    settle();
    EXPECT_EQ(localWords(), (Words{"a", "b"}));
    EXPECT_EQ(serverWords(), (Words{"a", "b"}));

    afterPause([] { return true; });
    EXPECT_EQ(uploads(), 1u); // the pause ends on lists that already agree
    EXPECT_EQ(downloads(), 0u);
}

TEST_F(DictionarySyncTriggersTest, ASaveWhileAnUploadRunsIsUploadedWhenItEnds) {
    agreeOn({"a"});
    server.injectFault(syncPath, delayed(std::chrono::seconds(4)));
    addWord("b");
    scheduler.advance(DictionarySyncService::uploadDelay);
    pumpUntil([&] { return uploads() == 1; });
    addWord("c");
    scheduler.advance(DictionarySyncService::uploadDelay);
    pumpUntil([&] { return versionChecks() >= 3; }); // the second decision, while the first upload waits
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(100));
    EXPECT_EQ(uploads(), 1u);
    EXPECT_TRUE(service->syncState().isSyncing);

    server.releaseDelays();
    pumpUntil([&] { return uploads() == 2; });
    settle();
    EXPECT_EQ(serverWords(), (Words{"a", "b", "c"}));
    EXPECT_EQ(localWords(), (Words{"a", "b", "c"}));
    EXPECT_FALSE(modified());
    EXPECT_EQ(retries(), 0);
}

TEST_F(DictionarySyncTriggersTest, ASaveAfterAnotherDeviceUploadedKeepsBothLists) {
    agreeOn({"a"});
    server.setDictionary(key, {"a", "theirs"}, 9'000'000'000'000);
    addWord("mine");
    afterPause([&] { return uploads() == 1; });
    EXPECT_EQ(localWords(), (Words{"a", "mine", "theirs"}));
    EXPECT_EQ(serverWords(), (Words{"a", "mine", "theirs"}));
    ASSERT_FALSE(manager.wordsAtReload.empty());
    EXPECT_EQ(sorted(manager.wordsAtReload.back()), (Words{"a", "mine", "theirs"}));
    EXPECT_FALSE(modified());
}

TEST_F(DictionarySyncTriggersTest, ASaveDuringADownloadIsNotOverwritten) {
    agreeOn({"a"});
    server.setDictionary(key, {"a", "theirs"}, 9'000'000'000'000);
    server.injectFault(syncPath, delayed(std::chrono::seconds(4)));
    bool done = false;
    service->performSync([&] { done = true; });
    pumpUntil([&] { return downloads() == 1; });
    addWord("mine"); // lands while the server's list is on its way
    server.releaseDelays();
    pumpUntil([&] { return done; });
    settle();
    EXPECT_EQ(localWords(), (Words{"a", "mine", "theirs"}));
    EXPECT_EQ(serverWords(), (Words{"a", "mine", "theirs"}));
}

// The real word file, with hooks where a save from another thread could land:
// right before the server's list is written, or right after a read; it can
// also keep a server list back until the test hands it on.
class RacingUserDictionary final : public UserDictionaryProtocol {
public:
    explicit RacingUserDictionary(UserDictionary& file) : file_(file) {}
    std::function<void()> beforeWrite;
    bool holdServerWrites = false;
    std::function<void()> heldWrite;
    std::function<bool()> afterReadWhen;  // the hook below runs once, at the first read after this holds
    mutable std::function<void()> afterRead;

    std::vector<std::string> loadWords() const override { return file_.loadWords(); }
    Result<std::vector<std::string>> readWords() const override {
        auto words = file_.readWords();
        if (afterRead && (!afterReadWhen || afterReadWhen())) std::exchange(afterRead, {})();
        return words;
    }
    Status<> saveWords(const std::vector<std::string>& w) override { return file_.saveWords(w); }
    Status<> addWord(std::string_view w) override { return file_.addWord(w); }
    Status<> removeWord(std::string_view w) override { return file_.removeWord(w); }
    Result<bool> updateWords(const WordsChange& change) override { return file_.updateWords(change); }
    std::string normalize(std::string_view w) const override { return file_.normalize(w); }
    bool isValid(std::string_view w) const override { return file_.isValid(w); }
    int64_t localTimestamp() const override { return file_.localTimestamp(); }
    std::string currentHash() const override { return file_.currentHash(); }
    void applyServerWords(std::vector<std::string> w, int64_t t, Completion c, bool onlyIfUnmodified) override {
        if (holdServerWrites) {
            heldWrite = [this, w = std::move(w), t, c = std::move(c), onlyIfUnmodified] {
                file_.applyServerWords(w, t, c, onlyIfUnmodified);
            };
            return;
        }
        if (auto save = std::exchange(beforeWrite, {})) save();
        file_.applyServerWords(std::move(w), t, std::move(c), onlyIfUnmodified);
    }

private:
    UserDictionary& file_;
};

TEST_F(DictionarySyncTriggersTest, ASaveLandingJustBeforeTheServerListIsWrittenIsKept) {
    agreeOn({"a"});
    server.setDictionary(key, {"a", "theirs"}, 9'000'000'000'000);
    RacingUserDictionary racing{dictionary};
    racing.beforeWrite = [&] { ASSERT_TRUE(dictionary.addWord("mine").ok()); };
    service = make(key, {}, &racing);

    run([&](auto done) { service->performSync(done); });
    settle();
    EXPECT_EQ(localWords(), (Words{"a", "mine", "theirs"}));
    afterPause([&] { return serverWords() == Words{"a", "mine", "theirs"}; });
    EXPECT_EQ(serverWords(), (Words{"a", "mine", "theirs"}));
}

// The merge of a download with an unsent change reads, merges and writes in
// one step: a save landing right after its read would otherwise be lost.
TEST_F(DictionarySyncTriggersTest, ASaveLandingWhileTheDownloadIsMergedIsKept) {
    agreeOn({"a"});
    server.setDictionary(key, {"a", "theirs"}, 9'000'000'000'000);
    addWord("mine");
    RacingUserDictionary racing{dictionary};
    racing.afterReadWhen = [&] { return downloads() == 1; };
    racing.afterRead = [&] { ASSERT_TRUE(dictionary.addWord("racing").ok()); };
    service = make(key, {}, &racing);

    run([&](auto done) { service->performSync(done); });
    settle();
    EXPECT_FALSE(racing.afterRead) << "the save landed";
    EXPECT_EQ(localWords(), (Words{"a", "mine", "racing", "theirs"}));
    EXPECT_TRUE(modified()) << "the save that landed is still to go up";
}

// Holds the service in storage that is overwritten when it goes, so that a
// later use of the gone service faults at once instead of reading stale bytes.
class PoisonedOnDestruction {
public:
    template <class... Args>
    explicit PoisonedOnDestruction(Args&&... args) {
        service_ = new (bytes_) DictionarySyncService(std::forward<Args>(args)...);
    }
    ~PoisonedOnDestruction() { destroy(); }
    DictionarySyncService& operator*() { return *service_; }
    void destroy() {
        if (!service_) return;
        service_->~DictionarySyncService();
        service_ = nullptr;
        std::memset(bytes_, 0xA5, sizeof bytes_);
    }

private:
    alignas(DictionarySyncService) unsigned char bytes_[sizeof(DictionarySyncService)];
    DictionarySyncService* service_ = nullptr;
};

// At quit the service goes while the word file still writes a downloaded list.
TEST_F(DictionarySyncTriggersTest, ADownloadWriteThatEndsAfterTheServiceWentIsDroppedSafely) {
    server.setDictionary(key, {"b", "a"}, 500);
    RacingUserDictionary file{dictionary};
    file.holdServerWrites = true;
    PoisonedOnDestruction quitting(dependencies(&file), server.baseURL(), key);
    (*quitting).downloadDictionary();
    pumpUntil([&] { return static_cast<bool>(file.heldWrite); });

    quitting.destroy();
    file.heldWrite();
    scheduler.runUntilIdle();
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(20));

    EXPECT_EQ(localWords(), (Words{"a", "b"})) << "the write itself completes";
    EXPECT_TRUE(manager.wordsAtReload.empty()) << "nothing of the gone service runs";
}

} // namespace
} // namespace vextil::testing
