/*
 * Checks how a request gets its bearer token on the way out, what follows when the server answers
 * 401, and what a cancellation does at different stages. There are two set-ups. One runs the Qt
 * HTTP client and the token manager against a local stub server and judges by the requests that
 * server recorded. The other pairs a fake HTTP client with a token source answered by hand, so a
 * test can stop between the token request and the send. In both, a test starts a request, drives
 * the manual scheduler, and then checks the results.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QtTestSupport.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtHttpClient.h"
#include "services/AuthenticatedDataTask.h"
#include "services/AuthenticatedURLSession.h"
#include "services/DeviceAuthManager.h"
#include "stubserver/StubApiServer.h"

namespace vextil {
namespace {

using Json = nlohmann::json;
using stubserver::Fault;

// The requests every cloud client sends, as the wire contract gives them.
std::vector<HttpRequest> clientRequests(const std::string& base) {
    auto post = [&](std::string path, Json body) {
        HttpRequest r;
        r.method = "POST";
        r.url = base + path;
        r.setHeader("Content-Type", "application/json");
        r.body = body.dump();
        return r;
    };
    // No method is set, so these requests go out with the default that HttpRequest carries.
    auto get = [&](std::string pathAndQuery) {
        HttpRequest r;
        r.url = base + pathAndQuery;
        return r;
    };
    // The order matters: tests pick index 0 for the chat request and index 1 for the translation,
    // so a new request belongs at the end.
    return {
        post("/openai/v1/chat/completions", {{"model", "gpt"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}}),
        post("/deepl/v2/translate", {{"text", {"привет"}}, {"source_lang", "RU"}, {"target_lang", "EN"}}),
        get("/api/dictionary/sync/version?license_key=KEY-1"),
        post("/api/dictionary/sync", {{"words", Json::array()}, {"hash", stubserver::StubApiServer::wordsHash({})},
                                      {"license_key", "KEY-1"}, {"timestamp", 1}}),
        get("/api/dictionary/sync?license_key=KEY-1"),
    };
}

// The members are built in the order they are declared, and later ones are given earlier ones: the
// token manager needs the running server's address, and the session needs the client, the tokens
// and the scheduler. Moving a member up can hand out something not yet built.
class AuthenticatedSessionTest : public ::testing::Test {
protected:
    QCoreApplication& app = testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;
    fakes::InMemoryKeyValueStore store;
    fakes::FakeSecretStore secrets{scheduler};
    DeviceAuthManager tokens{server.baseURL(), "device-1", http, store, secrets, scheduler};
    AuthenticatedURLSession session{http, tokens, scheduler};

    // Turns the callback into a return value by pumping the scheduler until the completion has
    // filled the result. If the wait ends without one, the expectation fails and the caller gets a
    // plain failure instead of reading an empty optional.
    HttpResult send(HttpRequest request) {
        std::optional<HttpResult> result;
        session.data(std::move(request), [&](HttpResult r) { result = std::move(r); });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        return result.value_or(HttpResult::failure({}));
    }
};

TEST_F(AuthenticatedSessionTest, EveryClientRequestCarriesTheBearerTokenButTheTokenRequestsDoNot) {
    for (auto& request : clientRequests(server.baseURL())) {
        SCOPED_TRACE(request.url);
        auto result = send(request);
        ASSERT_TRUE(result.ok()) << result.error().description;
        // Integer division keeps the first digit, so 200 and 201 both pass as 2 while 401 gives 4.
        EXPECT_EQ(result.value().status / 100, 2) << result.value().body;
    }
    server.setTokenLifetime(0); // the next use renews
    ASSERT_TRUE(send(clientRequests(server.baseURL())[0]).ok());

    for (const auto& r : server.requests()) {
        SCOPED_TRACE(r.path);
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // prefix test.
        bool tokenRequest = r.path.rfind("/api/auth/device/", 0) == 0;
        auto header = r.header("Authorization");
        if (tokenRequest) {
            EXPECT_FALSE(header);
        } else {
            ASSERT_TRUE(header);
            ASSERT_EQ(header->rfind("Bearer ", 0), 0u);
            // The word Bearer and its space take seven characters, so the token begins at index 7.
            EXPECT_TRUE(server.isIssuedAccessToken(header->substr(7)));
        }
    }
    // One token, fetched once, served every request until it went stale.
    EXPECT_EQ(server.requestCount("/api/auth/device/token"), 1u);
    // These counts include the request sent after the lifetime was changed: it too went out with
    // the token already held.
    EXPECT_EQ(server.requestCount("/api/auth/device/refresh"), 0u);
}

TEST_F(AuthenticatedSessionTest, ACallersAuthorizationIsSentUnchangedAndNoTokenIsFetched) {
    // The server must accept a header it did not issue here; otherwise the answer would be a 401
    // and the test would be about refusals.
    server.setRequireAuthorization(false);
    auto request = clientRequests(server.baseURL())[0];
    request.setHeader("Authorization", "Basic abc");
    ASSERT_TRUE(send(request).ok());
    auto sent = server.requests();
    // The list is not filtered by path, so a single entry also proves that no token request went
    // first.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Basic abc");
}

// A failed token fetch is not reported as the request's own failure. The request goes out without
// the header, and the resulting 401 still counts as ok(), because ok() says that an answer
// arrived, not that its status was good.
TEST_F(AuthenticatedSessionTest, WithoutATokenTheRequestStillGoesAndTheServersAnswerIsReturned) {
    Fault refuse;
    refuse.status = 500;
    refuse.body = R"({"error":"down"})";
    refuse.times = -1;
    server.injectFault("/api/auth/device/token", refuse);
    auto result = send(clientRequests(server.baseURL())[0]);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 401);
    auto chats = server.requests("/openai/v1/chat/completions");
    // One entry shows that a 401 to a request sent without a token does not lead to a second
    // attempt.
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_FALSE(chats[0].header("Authorization"));
    EXPECT_EQ(Json::parse(chats[0].body)["messages"][0]["content"], "hi");
}

// Both ways of sending, as the clients use them.
enum class Way { Data, Task };

// Runs each of its tests once per way of sending, so that the session's own call and a separately
// resumed task are held to the same retry rules.
class AuthenticatedRetryTest : public AuthenticatedSessionTest, public ::testing::WithParamInterface<Way> {
protected:
    HttpResult sendAnyWay(HttpRequest request) {
        if (GetParam() == Way::Data) return send(std::move(request));
        std::optional<HttpResult> result;
        auto task = AuthenticatedDataTask::make(session, std::move(request), [&](HttpResult r) { result = std::move(r); });
        // Making a task does not start it; without resume the wait below would have nothing to
        // wait for.
        task->resume();
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        return result.value_or(HttpResult::failure({}));
    }
    // A missing header becomes an empty string, so two requests without a token compare as equal
    // and fail the check that they differ.
    std::string bearerOf(const stubserver::RecordedRequest& r) { return r.header("Authorization").value_or(""); }
};

// The server drops the token while the client still believes in it. The next request is therefore
// refused, the token is renewed, and the same request is sent again, all within one call for the
// caller. When the refresh token is revoked as well, the refresh fails too and a new token request
// follows, hence one of each in the second case.
TEST_P(AuthenticatedRetryTest, ATokenTheServerNoLongerTakesIsRenewedOnceAndTheRequestSentOnceMore) {
    struct Case {
        const char* name;
        std::function<void(stubserver::StubApiServer&)> invalidate;
        size_t refreshes, newTokens; // renewal requests after the first token
    };
    std::vector<Case> cases = {
        {"expired before its time", [](auto& s) { s.expireAccessTokens(); }, 1, 0},
        {"revoked with its refresh token", [](auto& s) { s.revokeAllTokens(); }, 1, 1},
    };
    const std::string chatPath = "/openai/v1/chat/completions";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the client a working token first, so that what is counted afterwards comes from
        // the invalidation alone.
        ASSERT_TRUE(send(clientRequests(server.baseURL())[0]).ok());
        c.invalidate(server);
        // The server's counts run on through both cases, so each round takes its own baseline. In
        // the first round chats is 1 and the list ends with 3 entries; in the second it is 4 and
        // the list ends with 6.
        size_t chats = server.requestCount(chatPath), refreshes = server.requestCount("/api/auth/device/refresh"),
               tokensAsked = server.requestCount("/api/auth/device/token");

        auto result = sendAnyWay(clientRequests(server.baseURL())[0]);
        ASSERT_TRUE(result.ok()) << result.error().description;
        EXPECT_EQ(result.value().status, 200) << result.value().body;
        auto sent = server.requests(chatPath);
        ASSERT_EQ(sent.size(), chats + 2);
        // Index chats is the refused attempt and the one after it is the repeat; differing headers
        // show that the repeat used the renewed token.
        EXPECT_NE(bearerOf(sent[chats]), bearerOf(sent[chats + 1]));
        EXPECT_EQ(Json::parse(sent[chats + 1].body), Json::parse(sent[chats].body));
        EXPECT_EQ(server.requestCount("/api/auth/device/refresh"), refreshes + c.refreshes);
        EXPECT_EQ(server.requestCount("/api/auth/device/token"), tokensAsked + c.newTokens);
    }
}

TEST_P(AuthenticatedRetryTest, ASecondRefusalIsTheAnswerWithItsDescription) {
    ASSERT_TRUE(send(clientRequests(server.baseURL())[0]).ok());
    Fault refuse;
    refuse.status = 401;
    refuse.body = R"({"error":{"message":"Device suspended","type":"auth_error"}})";
    // Two refusals cover the first attempt and its one repeat, so the renewed token does not help
    // either.
    refuse.times = 2;
    server.injectFault("/openai/v1/chat/completions", refuse);
    size_t refreshes = server.requestCount("/api/auth/device/refresh");
    auto result = sendAnyWay(clientRequests(server.baseURL())[0]);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 401);
    // The caller gets the server's body untouched, so the reason given there is not lost in the
    // retry.
    EXPECT_EQ(result.value().body, *refuse.body);
    // Three are the opening request, the refused one and its single repeat.
    EXPECT_EQ(server.requestCount("/openai/v1/chat/completions"), 3u);
    EXPECT_EQ(server.requestCount("/api/auth/device/refresh"), refreshes + 1);
}

// A header set by the caller is not the session's to replace, so the 401 goes straight back after
// one request and no token is asked for.
TEST_P(AuthenticatedRetryTest, ARefusalOfTheCallersOwnAuthorizationIsNotRetried) {
    auto request = clientRequests(server.baseURL())[0];
    request.setHeader("Authorization", "Bearer not-issued");
    auto result = sendAnyWay(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 401);
    EXPECT_EQ(server.requestCount("/openai/v1/chat/completions"), 1u);
    EXPECT_EQ(server.requestCount("/api/auth/device/token"), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothWays, AuthenticatedRetryTest, ::testing::Values(Way::Data, Way::Task),
                         [](const auto& info) { return info.param == Way::Data ? "Data" : "Task"; });

TEST_F(AuthenticatedSessionTest, ATransportErrorReachesTheCaller) {
    Fault drop;
    drop.drop = true;
    server.injectFault("/deepl/v2/translate", drop);
    auto result = send(clientRequests(server.baseURL())[1]);
    // No answer arrived at all, so the result itself fails; compare the 401 cases, where ok()
    // holds.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::Network);
}

TEST_F(AuthenticatedSessionTest, RequestsThatWouldLeaveTheMachineUnencryptedAreRefusedUnsent) {
    // The three cases are plain HTTP to a remote host, a scheme that is not HTTP, and text that is
    // no URL.
    for (std::string url : {"http://api.example.com/openai/v1/chat/completions", "file:///etc/passwd", "garbage"}) {
        SCOPED_TRACE(url);
        HttpRequest request;
        request.url = url;
        auto result = send(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::InvalidRequest);
    }
    EXPECT_TRUE(server.requests().empty()); // not even a token was asked for
}

// A token source the test answers by hand.
class HeldTokens final : public DeviceAuthManagerProtocol {
public:
    // The three kinds of request share one queue, so give() answers whatever is waiting, however
    // it was asked for.
    void getAccessToken(TokenCompletion completion) override { waiting.push_back(std::move(completion)); }
    void requestNewTokens(TokenCompletion completion) override { waiting.push_back(std::move(completion)); }
    void renewAccessToken(const std::string& rejected, TokenCompletion completion) override {
        // Keeps the refused token so that a test can check that the session named the very one the
        // server turned down.
        this->rejected.push_back(rejected);
        waiting.push_back(std::move(completion));
    }
    void give(const std::string& token) {
        // The queue is emptied before the callbacks run, because a callback may ask for another
        // token and push onto waiting, which would upset a loop over the same vector. A request
        // made that way waits for the next give().
        auto all = std::move(waiting);
        waiting.clear();
        for (auto& c : all) c(TokenResult::success(token));
    }
    std::vector<TokenCompletion> waiting;
    std::vector<std::string> rejected;
};

class AuthenticatedDataTaskTest : public ::testing::Test {
protected:
    fakes::ManualScheduler scheduler;
    fakes::FakeHttpClient http{scheduler};
    HeldTokens tokens;
    AuthenticatedURLSession session{http, tokens, scheduler};
    // A list rather than a single value, so that a result reported twice is visible.
    std::vector<HttpResult> results;

    std::shared_ptr<AuthenticatedDataTask> makeTask() {
        HttpRequest request;
        request.method = "POST";
        request.url = "https://api.vextil.app/openai/v1/chat/completions";
        request.body = "{}";
        return AuthenticatedDataTask::make(session, request, [this](HttpResult r) { results.push_back(std::move(r)); });
    }
};

TEST_F(AuthenticatedDataTaskTest, TheHeaderIsTheWordBearerASpaceAndTheTokenExactly) {
    auto task = makeTask();
    task->resume();
    // The token mixes letters, digits-free punctuation and padding, so that escaping or trimming
    // it would change the header.
    tokens.give("a.B-c_d~e+f/g==");
    ASSERT_EQ(http.sentCount(), 1u);
    const auto& sent = http.sent()[0]->request;
    EXPECT_EQ(sent.header("Authorization"), "Bearer a.B-c_d~e+f/g==");
    EXPECT_EQ(sent.body, "{}");
    // The header is added to what is sent, while the request the task was made from stays as the
    // caller gave it.
    EXPECT_FALSE(task->originalRequest().hasHeader("Authorization"));
    http.respond(200, "ok");
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value().body, "ok");
}

TEST_F(AuthenticatedDataTaskTest, ATaskCancelledWhileWaitingForItsTokenReportsAtOnceAndIsNeverSent) {
    auto task = makeTask();
    task->resume();
    task->cancel();
    scheduler.runUntilIdle();
    // The token wait may last as long as the token requests' time-out.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
    // The completion is still queued in the token source after the cancel. Answering it now must
    // neither send the request nor add a second result.
    tokens.give("late-token");
    scheduler.runUntilIdle();
    EXPECT_EQ(http.sentCount(), 0u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
}

TEST_F(AuthenticatedDataTaskTest, ATaskCancelledBeforeResumeAsksForNothingAndReportsItsCancellation) {
    auto task = makeTask();
    task->cancel();
    // Resuming after a cancel must not revive the task: no token is asked for, yet the caller
    // still gets exactly one result.
    task->resume();
    scheduler.runUntilIdle();
    EXPECT_TRUE(tokens.waiting.empty());
    EXPECT_EQ(http.sentCount(), 0u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
}

TEST_F(AuthenticatedDataTaskTest, ACancelWhileTheTokenIsRenewedReportsAtOnceAndNothingIsResent) {
    auto task = makeTask();
    task->resume();
    tokens.give("old");
    http.respond(401, R"({"error":"expired"})");
    scheduler.runUntilIdle();
    ASSERT_EQ(tokens.rejected, std::vector<std::string>{"old"});
    // The 401 is held back from the caller while a renewal may still turn it into a success.
    EXPECT_TRUE(results.empty());
    task->cancel();
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
    tokens.give("new");
    scheduler.runUntilIdle();
    // The one request is the refused first attempt; the token that came after the cancel must not
    // cause a repeat.
    EXPECT_EQ(http.sentCount(), 1u);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(AuthenticatedDataTaskTest, AReleasedCancelledTaskStillReportsOnce) {
    auto task = makeTask();
    task->resume();
    tokens.give("t");
    task->cancel();
    // Gives up the test's reference before the scheduler has run, so the report cannot depend on
    // the caller keeping the task.
    task.reset();
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
    EXPECT_TRUE(http.sent()[0]->cancelled);
}

TEST_F(AuthenticatedDataTaskTest, AReleasedRunningTaskIsNotCancelledAndStillReports) {
    auto task = makeTask();
    task->resume();
    tokens.give("t");
    // Releasing a task is not cancelling it: the request goes on and its answer still reaches the
    // callback.
    task.reset();
    http.respond(204);
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value().status, 204);
}

TEST_F(AuthenticatedSessionTest, AStandInRequestCancelledDuringItsTokenWaitNeverArrives) {
    Fault slow;
    slow.delay = std::chrono::seconds(3);
    server.injectFault("/api/auth/device/token", slow);
    std::vector<HttpResult> results;
    auto task = AuthenticatedDataTask::make(session, clientRequests(server.baseURL())[0],
                                            [&](HttpResult r) { results.push_back(std::move(r)); });
    task->resume();
    // Waits until the token request has reached the server, so that the cancel falls inside the
    // token wait and not before it.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount("/api/auth/device/token") == 1; }));
    task->cancel();
    task.reset();
    // Lets the held token answer go without sitting out the three seconds, so it comes after the
    // cancel.
    server.releaseDelays();
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return !results.empty(); }));
    ASSERT_TRUE(server.waitUntilIdle());
    // There is no event to wait for when something should not happen, so 50 ms more of pumping
    // gives a stray request or a second report time to show up.
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(50));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
    EXPECT_EQ(server.requestCount("/openai/v1/chat/completions"), 0u);
}

} // namespace
} // namespace vextil
