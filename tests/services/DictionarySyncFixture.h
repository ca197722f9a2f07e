/*
 * Sets up a dictionary sync service over a real word file, with a stub HTTP server at the other
 * end, and gives tests short ways to drive and inspect it. Members are built in declaration order,
 * so the scheduler, server, stores and session stand before the service that points at them and
 * are torn down after it. A test puts words in the file or on the server, starts an operation
 * through run(), which pumps until the callback fires, and then reads the file, the stored flags
 * and the server's request log.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "fakes/FakeDictionary.h"
#include "fakes/TempDir.h"
#include "engine/UserDictionary.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/Workspace.h"
#include "platform/qt/QtHttpClient.h"
#include "services/AuthenticatedURLSession.h"
#include "services/DeviceAuthManager.h"
#include "services/DictionarySyncService.h"
#include "stubserver/StubApiServer.h"

namespace vextil::testing {

// Counts reloads and notes what the word file held at each one.
class ReloadRecorder final : public fakes::FakeDictionary {
public:
    explicit ReloadRecorder(const UserDictionary& file) : FakeDictionary({}, {}), file_(file) {}
    // The file is read back at the moment of the call, so a reload made before the new words were
    // written would record the old ones.
    void reloadUserDictionary() override { wordsAtReload.push_back(file_.loadWords()); }

    std::vector<std::vector<std::string>> wordsAtReload;

private:
    // Not owned: the dictionary must outlive the recorder, so the fixture declares it first.
    const UserDictionary& file_;
};

// The service over a real word file, the real session and the stand-in
// server; virtual time for the pause, Qt events for the network.
class DictionarySyncFixture : public ::testing::Test {
protected:
    static constexpr const char* key = "KEY-1";
    static constexpr const char* versionPath = DictionarySyncService::versionPath;
    static constexpr const char* syncPath = DictionarySyncService::syncPath;

    QCoreApplication& app = testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;
    fakes::InMemoryKeyValueStore store;
    fakes::FakeSecretStore secrets{scheduler};
    DeviceAuthManager tokens{server.baseURL(), "device-1", http, store, secrets, scheduler};
    AuthenticatedURLSession session{http, tokens, scheduler};
    NotificationCenter saves{&scheduler};
    NotificationCenter workspace{&scheduler};
    TempDir dir;
    // Save notices go to the same center that dependencies() hands to the service as
    // saveNotifications; through it the service learns of a save.
    UserDictionary dictionary{store, scheduler, dir.path() / "user.txt", {&scheduler, &saves, {}}};
    ReloadRecorder manager{dictionary};
    // Must stay the last member: make() takes the addresses of the ones above and asks the server
    // for its URL.
    std::unique_ptr<DictionarySyncService> service = make();

    // An empty base stands for the stub server and null words for the real dictionary, so a test
    // names just the part it replaces.
    std::unique_ptr<DictionarySyncService> make(const std::string& accountKey = key, std::string base = {},
                                                UserDictionaryProtocol* words = nullptr) {
        return std::make_unique<DictionarySyncService>(dependencies(words), base.empty() ? server.baseURL() : base,
                                                       accountKey);
    }
    DictionarySyncService::Dependencies dependencies(UserDictionaryProtocol* words = nullptr) {
        DictionarySyncService::Dependencies deps;
        deps.session = &session;
        deps.userDictionary = words ? words : &dictionary;
        deps.store = &store;
        deps.scheduler = &scheduler;
        deps.clock = &scheduler;
        deps.saveNotifications = &saves;
        deps.workspaceNotifications = &workspace;
        deps.dictionaryManager = &manager;
        return deps;
    }

    // Quits and starts again: the new instance knows only what was stored.
    void restart() {
        // The old instance goes first; a plain assignment would build the new one while the old
        // one is still alive.
        service.reset();
        service = make();
    }

    // Runs one operation to its end.
    void run(const std::function<void(DictionarySyncService::Done)>& operation) {
        bool done = false;
        operation([&] { done = true; });
        // A fatal assertion leaves only this helper, so after a timeout the calling test goes on
        // to its own checks.
        ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return done; }));
    }
    void pumpUntil(const std::function<bool()>& condition) {
        ASSERT_TRUE(testsupport::pumpUntil(scheduler, condition));
    }
    // Lets every answer in flight land, to show that nothing more happens.
    void settle() {
        ASSERT_TRUE(server.waitUntilIdle());
        testsupport::pumpFor(scheduler, std::chrono::milliseconds(60));
    }

    // The state after a sync that both sides agreed on.
    void agreeOn(const std::vector<std::string>& words) {
        server.setDictionary(key, words, 1000);
        ASSERT_TRUE(dictionary.saveWords(words).ok());
        scheduler.runUntilIdle();
        run([&](auto done) { service->performSync(done); });
        ASSERT_FALSE(modified());
        // An upload still waiting here could fire later and add a request to the counts a test
        // makes.
        if (auto pending = service->syncState().pendingUploadTask) pending->cancel();
    }

    void addWord(const std::string& word) {
        ASSERT_TRUE(dictionary.addWord(word).ok());
        scheduler.runUntilIdle(); // delivers the save notice
    }

    std::vector<std::string> localWords() const { return sorted(dictionary.loadWords()); }
    // A key the server has no dictionary for reads the same as an empty list.
    std::vector<std::string> serverWords() const { return sorted(server.dictionary(key).value_or(std::vector<std::string>{})); }
    bool modified() const { return store.boolean(DictionarySyncService::modifiedKey); }
    int64_t retries() const { return store.integer(DictionarySyncService::retryCountKey).value_or(0); }
    // Uploads and downloads share one path, so the method alone tells them apart.
    size_t uploads() const { return count("POST", syncPath); }
    size_t downloads() const { return count("GET", syncPath); }
    size_t versionChecks() const { return count("GET", versionPath); }

    size_t count(const std::string& method, const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests(path)) n += r.method == method;
        return n;
    }
    static std::vector<std::string> sorted(std::vector<std::string> words) {
        std::sort(words.begin(), words.end());
        return words;
    }
    // The fault is used for the given number of requests; a 401 needs two, because the session
    // sends again after renewing its token.
    static stubserver::Fault answer(int status, std::string body, int times = 1) {
        stubserver::Fault f;
        f.status = status;
        f.body = std::move(body);
        f.times = times;
        return f;
    }
    static stubserver::Fault dropped(int times = 1) {
        stubserver::Fault f;
        f.drop = true;
        f.times = times;
        return f;
    }
    // Holds an answer back so that a test can act while the request is in flight;
    // server.releaseDelays() ends the wait early.
    static stubserver::Fault delayed(std::chrono::milliseconds delay) {
        stubserver::Fault f;
        f.delay = delay;
        return f;
    }
};

} // namespace vextil::testing
