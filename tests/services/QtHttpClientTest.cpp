/*
 * Tests QtHttpClient over real sockets against a stub server on this machine, whose faults are set
 * per path. Most tests build a request with request() and pass it to send(), which pumps Qt events
 * and the manual scheduler until the callback has delivered a result. Tests about cancelling,
 * dropped handles and callback timing call the client directly, since they need control between
 * sending and pumping.
 */
#include <gtest/gtest.h>

#include <QNetworkProxy>

#include "QtTestSupport.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtHttpClient.h"
#include "stubserver/StubApiServer.h"

namespace vextil {
namespace {

using stubserver::Fault;

class QtHttpClientTest : public ::testing::Test {
protected:
    // Comes first so that the Qt application exists before the client is built. The scheduler
    // likewise precedes the client that refers to it.
    QCoreApplication& app = testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;

    HttpRequest request(const std::string& path, const std::string& method = "GET") {
        HttpRequest r;
        r.method = method;
        r.url = server.baseURL() + path;
        return r;
    }
    HttpResult send(HttpRequest r) {
        std::optional<HttpResult> result;
        int calls = 0;
        http.send(std::move(r), [&](HttpResult res) {
            ++calls;
            result = std::move(res);
        });
        // Gives up after pumpUntil's default of five seconds, which is longer than the
        // three-second delays used below.
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        EXPECT_EQ(calls, 1);
        // Falls back to a failure when nothing arrived, so the caller's checks fail in the
        // ordinary way instead of reading an empty optional.
        return result.value_or(HttpResult::failure({}));
    }
    static Fault delayed(int ms) {
        Fault f;
        f.delay = std::chrono::milliseconds(ms);
        return f;
    }
};

TEST_F(QtHttpClientTest, MethodHeadersAndBodyGoOutAsGiven) {
    auto r = request("/anything", "PUT");
    r.setHeader("Content-Type", "application/json");
    r.setHeader("User-Agent", "Vextil/1.0");
    // The Cyrillic letter takes two bytes in UTF-8, so the comparison below also catches a body
    // that was re-encoded or cut by character count.
    r.body = R"({"a":"б"})";
    send(r);
    auto seen = server.requests("/anything");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Vextil/1.0");
    EXPECT_EQ(seen[0].body, R"({"a":"б"})");
}

TEST_F(QtHttpClientTest, ErrorStatusesAreAnswersWithTheirBodyAndHeaders) {
    for (int status : {201, 400, 401, 403, 404, 405, 409, 410, 418, 422, 429, 500, 501, 502, 503}) {
        SCOPED_TRACE(status);
        Fault f;
        f.status = status;
        f.body = "body-" + std::to_string(status);
        f.headers = {{"X-Trace", "t1"}};
        server.injectFault("/status", f);
        auto result = send(request("/status"));
        // ok() means that an HTTP answer came back, whatever its status. A 503 is a value here,
        // and errors are kept for transfers without an answer.
        ASSERT_TRUE(result.ok()) << result.error().description;
        EXPECT_EQ(result.value().status, status);
        EXPECT_EQ(result.value().body, "body-" + std::to_string(status));
        // Sent as X-Trace and looked up as x-trace, so header lookup must ignore case.
        EXPECT_EQ(result.value().header("x-trace"), "t1");
    }
}

TEST_F(QtHttpClientTest, ErrorKindsTellCancellationFromTimeOutFromNetworkFromTls) {
    {
        SCOPED_TRACE("idle time-out");
        server.injectFault("/slow", delayed(3000));
        auto r = request("/slow");
        // The server holds its answer for 3 s, so a limit of 0.2 s runs out long before any byte
        // arrives.
        r.timeout = Seconds(0.2);
        auto result = send(r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::TimedOut);
        server.releaseDelays();
    }
    {
        SCOPED_TRACE("whole-transfer limit");
        server.injectFault("/slow", delayed(3000));
        auto r = request("/slow");
        // Same delay, but the limit is now on the transfer as a whole. Both limits must be
        // reported as the same kind.
        r.resourceTimeout = Seconds(0.2);
        auto result = send(r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::TimedOut);
        server.releaseDelays();
    }
    {
        SCOPED_TRACE("dropped connection");
        Fault drop;
        drop.drop = true;
        server.injectFault("/drop", drop);
        auto result = send(request("/drop"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::Network);
    }
    {
        SCOPED_TRACE("nobody listening");
        std::string url;
        {
            // Lives just long enough to get a port. Once the inner scope ends nothing listens
            // there, and the connection is refused.
            stubserver::StubApiServer gone;
            url = gone.baseURL() + "/x";
        }
        HttpRequest r;
        r.url = url;
        auto result = send(r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::Network);
    }
    {
        SCOPED_TRACE("TLS with a server that speaks none");
        HttpRequest r;
        // Speaks TLS to the port of the plain HTTP server, so the handshake fails although the
        // connection itself succeeds.
        r.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
        auto result = send(r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpErrorKind::Tls);
    }
}

TEST_F(QtHttpClientTest, AnUntrustedCertificateIsRefusedAndTheRequestNeverArrives) {
    stubserver::StubApiServer tls(stubserver::StubApiServer::Transport::SelfSignedTls);
    HttpRequest r;
    r.method = "POST";
    r.url = tls.baseURL() + "/api/auth/device/token";
    r.body = R"({"device_id":"d"})";
    auto result = send(r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::Tls);
    // The certificate is judged during the handshake, before the request is written, so the server
    // must not have seen the path or the body.
    EXPECT_TRUE(tls.requests().empty());
}

TEST_F(QtHttpClientTest, CancelReportsCancellationOnceAndNotInsideTheCall) {
    server.injectFault("/slow", delayed(3000));
    std::vector<HttpResult> results;
    auto call = http.send(request("/slow"), [&](HttpResult r) { results.push_back(std::move(r)); });
    // Waits until the server has the request, so that cancel() meets a transfer in progress and
    // not one still being set up.
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return server.requestCount("/slow") == 1; }));
    call->cancel();
    // The callback must not run inside cancel(), so callers may cancel while their own state is
    // half changed.
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return !results.empty(); }));
    // Cancelling a finished call has to do nothing. The short pump afterwards gives a wrong second
    // result time to appear.
    call->cancel();
    server.releaseDelays();
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(30));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().kind, HttpErrorKind::Cancelled);
}

TEST_F(QtHttpClientTest, ADroppedHandleDoesNotCancel) {
    std::optional<HttpResult> result;
    // The returned handle is thrown away at once, yet the transfer must go on. The 404 for the
    // unknown path proves that it reached the server.
    http.send(request("/nothing-here"), [&](HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value().status, 404);
}

TEST_F(QtHttpClientTest, AnUnusableURLFailsAfterTheCallReturns) {
    bool called = false;
    HttpRequest r;
    r.url = "mailto:someone";
    http.send(r, [&](HttpResult res) {
        called = true;
        EXPECT_EQ(res.error().kind, HttpErrorKind::InvalidRequest);
    });
    EXPECT_FALSE(called);
    // No Qt events are pumped here: the failure is queued on the scheduler, so running that alone
    // must deliver it.
    scheduler.runUntilIdle();
    EXPECT_TRUE(called);
}

TEST_F(QtHttpClientTest, ARequestWithAuthorizationFollowsRedirectsOnlyWithinItsOrigin) {
    stubserver::StubApiServer elsewhere;
    Fault toElsewhere;
    toElsewhere.status = 307;
    toElsewhere.body = "";
    toElsewhere.headers = {{"Location", elsewhere.baseURL() + "/landing"}};
    // Keeps the redirect in place for repeated use, since /moved is requested twice: with the
    // token and later without it.
    toElsewhere.times = -1;
    server.injectFault("/moved", toElsewhere);
    // Copies status and repetition; just the target differs. The two servers share a host but not
    // a port, which makes them different origins.
    Fault toHere = toElsewhere;
    toHere.headers = {{"Location", server.baseURL() + "/landing"}};
    server.injectFault("/moved-here", toHere);

    auto withToken = request("/moved");
    withToken.setHeader("Authorization", "Bearer secret");
    // Crossing to the other origin ends as an error instead of quietly dropping the header and
    // going on.
    EXPECT_FALSE(send(withToken).ok());
    EXPECT_TRUE(elsewhere.requests().empty());

    auto sameOrigin = request("/moved-here");
    sameOrigin.setHeader("Authorization", "Bearer secret");
    auto followed = send(sameOrigin);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(server.requestCount("/landing"), 1u);

    auto plain = request("/moved");
    auto result = send(plain);
    ASSERT_TRUE(result.ok());
    // One request in total, so this also confirms that the one carrying the token never got there.
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));
}

TEST_F(QtHttpClientTest, NoProxyIsUsedWhateverTheApplicationProxySays) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 1));
    auto result = send(request("/nothing-here"));
    // The proxy setting holds for the whole process, so it is reset before the assertions, which
    // may leave the test early.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(server.requestCount("/nothing-here"), 1u);
}

} // namespace
} // namespace vextil
