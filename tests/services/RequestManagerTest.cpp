/*
 * Tests how RequestManager keeps at most one active task per service and announces changes. The
 * first group uses counting tasks and checks cancels, ids and announcements directly. One test
 * then runs the manager with real HTTP against the stub server, and the last uses TrackedRequest
 * over a fake client to control when a cancelled request ends. Throughout, starting a task
 * registers it under its service, and completing or cancelling removes it.
 */
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "core/NotificationCenter.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtHttpClient.h"
#include "services/AuthenticatedDataTask.h"
#include "services/DeviceAuthManager.h"
#include "fakes/FakeHttpClient.h"
#include "services/RequestManager.h"
#include "services/TrackedRequest.h"
#include "stubserver/StubApiServer.h"

namespace vextil {
namespace {

// Stands in for a network task: resume() does nothing, and cancel() counts and then runs the
// optional callback, which lets a test call back into the manager from inside a cancel.
class CountingTask final : public DataTaskProtocol {
public:
    explicit CountingTask(std::function<void()> onCancel = {}) : onCancel_(std::move(onCancel)) {}
    void resume() override {}
    void cancel() override {
        ++cancels;
        if (onCancel_) onCancel_();
    }
    int cancels = 0;

private:
    std::function<void()> onCancel_;
};

class RequestManagerTest : public ::testing::Test {
protected:
    NotificationCenter center;
    RequestManager manager{center};
    int changes = 0;
    // Delivered on the posting thread, so changes is up to date as soon as the manager call
    // returns.
    ObserverToken observer =
        center.observe(requestsChangedNotification, Delivery::PosterThread, [this](const Notification&) { ++changes; });
};

TEST_F(RequestManagerTest, ASecondStartOfAServiceCancelsAndForgetsTheFirst) {
    auto first = std::make_shared<CountingTask>();
    auto second = std::make_shared<CountingTask>();
    manager.startTask("openai", first);
    auto id = manager.startTask("openai", second);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(second->cancels, 0);
    // One announcement per start. Replacing the first task does not add another for its removal.
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(manager.activeTasks().size(), 1u);
    EXPECT_EQ(manager.activeTasks().at(id), second);
}

// One counter serves all services, so deepl gets 2 and not 1. cancelAll() empties the table but
// leaves the counter alone, hence deepl_4.
TEST_F(RequestManagerTest, TaskIdsCountAcrossServicesAndAreNeverReused) {
    EXPECT_EQ(manager.startTask("openai", std::make_shared<CountingTask>()), "openai_1");
    EXPECT_EQ(manager.startTask("deepl", std::make_shared<CountingTask>()), "deepl_2");
    EXPECT_EQ(manager.startTask("openai", std::make_shared<CountingTask>()), "openai_3");
    manager.cancelAll();
    EXPECT_EQ(manager.startTask("deepl", std::make_shared<CountingTask>()), "deepl_4");
}

TEST_F(RequestManagerTest, CompletingForgetsWithoutCancellingAndAnnouncesOnlyRealChanges) {
    auto task = std::make_shared<CountingTask>();
    manager.startTask("deepl", task);
    manager.completeTask("deepl");
    EXPECT_EQ(task->cancels, 0);
    EXPECT_FALSE(manager.hasActiveRequests());
    // One for the start and one for the completion. The repeated and the unknown completion below
    // must add none.
    EXPECT_EQ(changes, 2);
    manager.completeTask("deepl");
    manager.completeTask("openai");
    EXPECT_EQ(changes, 2);
}

TEST_F(RequestManagerTest, CancellingOneServiceIsSilentAndLeavesTheOther) {
    auto chat = std::make_shared<CountingTask>();
    auto translation = std::make_shared<CountingTask>();
    manager.startTask("openai", chat);
    manager.startTask("deepl", translation);
    changes = 0;
    manager.cancelTask("openai");
    // The first call already forgot the task, so the second finds nothing and cancels stays at 1.
    manager.cancelTask("openai");
    EXPECT_EQ(chat->cancels, 1);
    EXPECT_EQ(translation->cancels, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(manager.activeRequestIds(), std::vector<std::string>{"deepl_2"});
}

TEST_F(RequestManagerTest, CancelAllCancelsEveryTaskWithOneAnnouncementAndNoneWhenIdle) {
    manager.cancelAll();
    EXPECT_EQ(changes, 0);
    auto chat = std::make_shared<CountingTask>();
    auto translation = std::make_shared<CountingTask>();
    manager.startTask("openai", chat);
    manager.startTask("deepl", translation);
    // Clears the two announcements of the starts, so the check below counts cancelAll() alone.
    changes = 0;
    manager.cancelAll();
    EXPECT_EQ(chat->cancels + translation->cancels, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(manager.activeTasks().empty());
    manager.completeTask("openai"); // its answer arrives after the cancel
    EXPECT_EQ(changes, 1);
}

TEST_F(RequestManagerTest, ATaskThatReportsWhileBeingCancelledLeavesTheManagerConsistent) {
    // Calls completeTask() while cancelAll() is still at work. A manager that cancelled while
    // walking its own table, or while holding a non-recursive lock, would break here.
    std::shared_ptr<CountingTask> reentrant = std::make_shared<CountingTask>([this] { manager.completeTask("openai"); });
    manager.startTask("openai", reentrant);
    manager.startTask("deepl", std::make_shared<CountingTask>([this] { manager.completeTask("deepl"); }));
    manager.cancelAll();
    EXPECT_TRUE(manager.activeTasks().empty());
    auto next = manager.startTask("openai", reentrant);
    // The two earlier starts used up 1 and 2, and the re-entrant completions did not disturb the
    // counter.
    EXPECT_EQ(next, "openai_3");
    EXPECT_EQ(manager.activeRequestCount(), 1u);
}

// Registration with real tasks against the stand-in server: the newer
// request of a service ends the older one, the other service runs on.
TEST(RequestManagerWithServerTest, ANewerRequestOfAServiceCancelsTheOlderOneOnTheWire) {
    // Must come before QtHttpClient, which needs a running Qt application.
    testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;
    fakes::InMemoryKeyValueStore store;
    fakes::FakeSecretStore secrets{scheduler};
    DeviceAuthManager tokens{server.baseURL(), "device-1", http, store, secrets, scheduler};
    AuthenticatedURLSession session{http, tokens, scheduler};
    NotificationCenter center;
    RequestManager manager{center};

    stubserver::Fault slow;
    // Holds the first chat request open long enough for the second start to overtake it.
    slow.delay = std::chrono::seconds(3);
    server.injectFault("/openai/v1/chat/completions", slow);
    std::map<std::string, std::vector<HttpResult>> results;
    auto start = [&](const std::string& service, const std::string& path, const std::string& body) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + path;
        request.setHeader("Content-Type", "application/json");
        request.body = body;
        // service is captured by value because the callback runs after start() has returned and
        // its reference parameter is gone.
        auto task = AuthenticatedDataTask::make(session, request, [&, service](HttpResult r) {
            manager.completeTask(service);
            results[service].push_back(std::move(r));
        });
        // Registered before resume(), so a result can never arrive for a task the manager does not
        // know yet.
        manager.startTask(service, task);
        task->resume();
    };
    const std::string chat = R"({"model":"m","messages":[{"role":"user","content":"one"}]})";
    start("openai", "/openai/v1/chat/completions", chat);
    // The older request must really have reached the server; otherwise the cancel would not be
    // tested on the wire.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount("/openai/v1/chat/completions") == 1; }));
    start("openai", "/openai/v1/chat/completions", chat);
    start("deepl", "/deepl/v2/translate", R"({"text":["hi"],"source_lang":"EN","target_lang":"RU"})");
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return results["openai"].size() == 2 && results["deepl"].size() == 1; }));
    server.releaseDelays();

    // The older request's result is stored first, because it is cancelled when the newer one
    // starts.
    EXPECT_EQ(results["openai"][0].error().kind, HttpErrorKind::Cancelled);
    ASSERT_TRUE(results["openai"][1].ok());
    EXPECT_EQ(results["openai"][1].value().status, 200);
    ASSERT_TRUE(results["deepl"][0].ok());
    EXPECT_EQ(results["deepl"][0].value().status, 200);
    EXPECT_TRUE(manager.activeTasks().empty());
}

// A token source that always has one at hand.
class ReadyTokens final : public DeviceAuthManagerProtocol {
public:
    void getAccessToken(TokenCompletion completion) override { completion(TokenResult::success("t")); }
    void requestNewTokens(TokenCompletion completion) override { completion(TokenResult::success("t")); }
    void renewAccessToken(const std::string&, TokenCompletion completion) override {
        completion(TokenResult::success("t"));
    }
};

TEST(TrackedRequestTest, TheLateEndOfAnOlderRequestLeavesTheNewerOneRegistered) {
    fakes::ManualScheduler scheduler;
    fakes::FakeHttpClient http{scheduler};
    ReadyTokens tokens;
    AuthenticatedURLSession session{http, tokens, scheduler};
    NotificationCenter center;
    RequestManager manager{center};
    std::vector<HttpResult> results;
    auto send = [&] {
        HttpRequest request;
        request.method = "POST";
        request.url = "https://api.vextil.app/openai/v1/chat/completions";
        TrackedRequest::send(session, manager, scheduler, "openai", request,
                             [&](HttpResult r) { results.push_back(std::move(r)); });
        // Lets the queued work finish, which after the second send includes the end of the
        // cancelled first request.
        scheduler.runUntilIdle();
    };
    send();
    send(); // cancels the first, whose cancellation ends after the second registered
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
    // The first request has ended by now, but its cleanup must apply to openai_1 alone. Removing
    // by service name would have taken openai_2 with it.
    EXPECT_EQ(manager.activeRequestIds(), std::vector<std::string>{"openai_2"});

    // Index 1 is the second request, counted from 0. Its normal end is what finally empties the
    // manager.
    http.respond(1, 200, "{}");
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(manager.activeTasks().empty());
}

} // namespace
} // namespace vextil
