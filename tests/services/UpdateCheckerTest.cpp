/*
 * Tests UpdateChecker with a fake HTTP client, an in-memory store and a manual scheduler, so
 * answers and days of waiting need neither a network nor real time. A user's check goes through
 * checkForUpdates(), a response handed to http and runUntilIdle(), after which its callback has
 * run. Scheduled checks report into found and are driven by advancing the scheduler. The store
 * holds the reminder interval and the time of the last check, which together decide when the next
 * one is due.
 */
#include "services/UpdateChecker.h"

#include <gtest/gtest.h>

#include "fakes/FakeHttpClient.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

using Outcome = UpdateCheckResult::Outcome;
constexpr const char* stable = "https://updates.example/stable.json";
constexpr const char* beta = "https://updates.example/beta.json";

class UpdateCheckerTest : public ::testing::Test {
protected:
    fakes::ManualScheduler scheduler;
    fakes::FakeHttpClient http{scheduler};
    fakes::InMemoryKeyValueStore store;
    std::string feed = stable;
    // make() runs in this initializer and hands over the members above, so scheduler, http, store
    // and feed have to stay declared before checker.
    std::unique_ptr<UpdateChecker> checker = make("1.0.0");
    std::vector<UpdateCheckResult> found;

    // The feed address is passed as a lambda that reads the member, so a test can assign feed
    // between two checks without building a new checker. The one scheduler fills two of the
    // dependencies.
    std::unique_ptr<UpdateChecker> make(std::string version) {
        return std::make_unique<UpdateChecker>(
            UpdateChecker::Dependencies{http, store, scheduler, scheduler, std::move(version), [this] { return feed; }});
    }
    // The user's check, answered with this status and body.
    UpdateCheckResult check(int status, const std::string& body) {
        // Collected in a vector, so that a callback called twice shows as a size of 2 instead of
        // overwriting the first result.
        std::vector<UpdateCheckResult> results;
        checker->checkForUpdates([&](const UpdateCheckResult& r) { results.push_back(r); });
        http.respond(status, body);
        scheduler.runUntilIdle();
        EXPECT_EQ(results.size(), 1u);
        // front() on an empty vector is undefined, so a check without an answer is reported above
        // and yields a default result here.
        return results.empty() ? UpdateCheckResult{} : results.front();
    }
    void startScheduled() {
        checker->startScheduledChecks([this](const UpdateCheckResult& r) { found.push_back(r); });
    }
};

TEST_F(UpdateCheckerTest, ReadsTheNewestReleaseOfTheFeedAndComparesItWithThisProgram) {
    struct Case {
        int status;
        std::string body;
        Outcome outcome;
    };
    // The notes have leading spaces and an escaped newline at the end; the last check of this test
    // expects both to be trimmed.
    const std::string newer = R"({"version":"1.2.0","url":"https://vextil.app/d/1.2.0","notes":"  Быстрее\n"})";
    // A pre-release sorts below its release, so 1.0.0-rc.1 is no update for 1.0.0. One bad field
    // makes the whole feed unreadable: an address that is not https, a version or notes of the
    // wrong type, or notes of 20000 characters. The status is judged before the body, so a 404
    // with a good feed is still a server error.
    for (const auto& c : std::vector<Case>{
             {200, newer, Outcome::updateAvailable},
             {200, R"({"version":"1.0.0","url":"https://vextil.app/d"})", Outcome::upToDate},
             {200, R"({"version":"0.9.0","url":"https://vextil.app/d","extra":[1]})", Outcome::upToDate},
             {200, R"({"version":"1.0.0-rc.1","url":"https://vextil.app/d"})", Outcome::upToDate},
             {200, "<rss>not ours</rss>", Outcome::unreadableFeed},
             {200, "", Outcome::unreadableFeed},
             {200, R"(["1.2.0"])", Outcome::unreadableFeed},
             {200, R"({"url":"https://vextil.app/d"})", Outcome::unreadableFeed},
             {200, R"({"version":"1.2.0"})", Outcome::unreadableFeed},
             {200, R"({"version":120,"url":"https://vextil.app/d"})", Outcome::unreadableFeed},
             {200, R"({"version":"1.2.0","url":"http://vextil.app/d"})", Outcome::unreadableFeed},
             {200, R"x({"version":"1.2.0","url":"javascript:alert(1)"})x", Outcome::unreadableFeed},
             {200, R"({"version":"1.2.0","url":"https://vextil.app/d","notes":7})", Outcome::unreadableFeed},
             {200, R"({"version":"new","url":"https://vextil.app/d"})", Outcome::unreadableFeed},
             {200, R"({"version":"1.2.0","url":"https://vextil.app/d","notes":")" + std::string(20000, 'x') + "\"}",
              Outcome::unreadableFeed},
             {404, newer, Outcome::serverError},
             {503, "", Outcome::serverError},
         }) {
        auto result = check(c.status, c.body);
        // The body is cut to 80 characters, so the case with 20000 does not flood the message.
        EXPECT_EQ(result.outcome, c.outcome) << c.status << " " << c.body.substr(0, 80);
        EXPECT_EQ(result.currentVersion, "1.0.0");
        if (c.outcome == Outcome::serverError) {
            EXPECT_EQ(result.status, c.status);
        }
    }
    // The same checker has just reported errors, so this also shows that an earlier outcome does
    // not stick.
    auto result = check(200, newer);
    ASSERT_TRUE(result.release);
    EXPECT_EQ(result.release->version.text(), "1.2.0");
    EXPECT_EQ(result.release->url, "https://vextil.app/d/1.2.0");
    EXPECT_EQ(result.release->notes, "Быстрее");
}

TEST_F(UpdateCheckerTest, OnlyReadsTheChosenFeedAndDownloadsNothing) {
    // Both answers offer a newer version, the case in which a download would show up as a further
    // request.
    check(200, R"({"version":"2.0.0","url":"https://vextil.app/d/2.0.0"})");
    feed = beta;
    check(200, R"({"version":"2.1.0-beta.1","url":"https://vextil.app/d/2.1.0-beta.1"})");
    ASSERT_EQ(http.sentCount(), 2u);  // nothing follows the answer
    for (size_t i = 0; i < 2; ++i) {
        const auto& request = http.sent()[i]->request;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, i == 0 ? stable : beta);
        EXPECT_TRUE(request.body.empty());
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_EQ(request.header("User-Agent"), "Vextil/1.0.0");
    }
}

TEST_F(UpdateCheckerTest, NoAnswerAndAFeedThatIsNotHttpsSayUnreachable) {
    std::vector<UpdateCheckResult> results;
    checker->checkForUpdates([&](const UpdateCheckResult& r) { results.push_back(r); });
    http.fail(HttpErrorKind::TimedOut);
    scheduler.runUntilIdle();
    // Nothing is answered after this change: the checker has to report by itself, and sentCount
    // stays at the 1 of the request that timed out.
    feed = "http://updates.example/stable.json";
    checker->checkForUpdates([&](const UpdateCheckResult& r) { results.push_back(r); });
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, Outcome::unreachable);
    EXPECT_EQ(results[1].outcome, Outcome::unreachable);
    EXPECT_EQ(http.sentCount(), 1u) << "a plain-http feed is never asked";
    EXPECT_FALSE(store.object(UpdateChecker::lastCheckKey)) << "no answer: the next look tries again";
}

TEST_F(UpdateCheckerTest, AUserCheckDuringAnotherGetsTheSameAnswer) {
    int answers = 0;
    checker->checkForUpdates([&](const UpdateCheckResult&) { ++answers; });
    // Made before the first check is answered. It joins the pending request, so the single
    // response below has to reach both callbacks.
    checker->checkForUpdates([&](const UpdateCheckResult&) { ++answers; });
    EXPECT_TRUE(checker->isChecking());
    http.respond(200, R"({"version":"1.0.0","url":"https://vextil.app/d"})");
    scheduler.runUntilIdle();
    EXPECT_EQ(http.sentCount(), 1u);
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(checker->isChecking());
}

TEST_F(UpdateCheckerTest, TheReminderIntervalIsWrittenAtEveryLaunchOverAValueSetByHand) {
    // One minute, set as if by hand; the call below replaces it with 2 * 24 * 3600 = 172800
    // seconds.
    store.set(UpdateChecker::reminderIntervalKey, int64_t{60});
    UpdateChecker::storeReminderInterval(store);
    EXPECT_EQ(store.integer(UpdateChecker::reminderIntervalKey), 172800);
}

TEST_F(UpdateCheckerTest, ChecksByItselfSoonAfterTheFirstLaunchThenEveryTwoDays) {
    UpdateChecker::storeReminderInterval(store);
    startScheduled();
    // One second short of the delay nothing may be sent; the next step supplies that second and
    // the request has to be there.
    scheduler.advance(Seconds(UpdateChecker::firstCheckDelay - 1));
    EXPECT_EQ(http.sentCount(), 0u);
    scheduler.advance(Seconds(1));
    ASSERT_EQ(http.sentCount(), 1u);
    http.respond(200, R"({"version":"1.0.0","url":"https://vextil.app/d"})");
    scheduler.runUntilIdle();
    EXPECT_TRUE(found.empty()) << "an answer without a newer version stays silent";

    // Looked for hourly: the next check comes in the hour after two days.
    scheduler.advance(Seconds(172800 - 11));
    // The clock now stands 11 seconds short of two days after the first answer.
    EXPECT_EQ(http.sentCount(), 1u);
    // 172789 + 3601 = 176390 seconds since that answer, 3590 past the two days, so an hourly look
    // has found the check due, and it was made once.
    scheduler.advance(Seconds(3601));
    ASSERT_EQ(http.sentCount(), 2u);
    http.respond(200, R"({"version":"1.1.0","url":"https://vextil.app/d/1.1.0"})");
    scheduler.runUntilIdle();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].release->version.text(), "1.1.0");

    // Broken and failed answers stay silent too.
    scheduler.advance(Seconds(172800 + 3600));
    // The interval plus one hour was enough for the next look to find the check due.
    ASSERT_EQ(http.sentCount(), 3u);
    http.respond(200, "{broken");
    scheduler.runUntilIdle();
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(UpdateCheckerTest, ALaunchSoonAfterTheLastCheckWaitsForTheRestOfTheInterval) {
    UpdateChecker::storeReminderInterval(store);
    // Puts the last check one day back, which leaves 172800 - 86400 = 86400 seconds to wait. It is
    // counted from the scheduler's wall time, the clock the checker was given, not from the
    // machine's.
    store.set(UpdateChecker::lastCheckKey, static_cast<int64_t>(scheduler.wallTime().count()) - 86400);
    startScheduled();
    // After 82800 of the 86400 seconds nothing is due yet; the hour that follows completes them.
    scheduler.advance(Seconds(86400 - 3600));
    EXPECT_EQ(http.sentCount(), 0u);
    scheduler.advance(Seconds(3600));
    EXPECT_EQ(http.sentCount(), 1u);
    // No answer: the next hourly look asks again.
    http.fail(HttpErrorKind::Network);
    scheduler.runUntilIdle();
    // The failed request does not start a new two-day wait, so one more hour brings the second
    // request.
    scheduler.advance(Seconds(3600));
    EXPECT_EQ(http.sentCount(), 2u);
}

TEST_F(UpdateCheckerTest, StoppedOrGoneCheckersAskNothing) {
    startScheduled();
    checker->stopScheduledChecks();
    // Six days, three full intervals, in which a schedule still running would have sent something.
    scheduler.advance(Seconds(3 * 172800));
    EXPECT_EQ(http.sentCount(), 0u);
    int answers = 0;
    checker->checkForUpdates([&](const UpdateCheckResult&) { ++answers; });
    // Destroyed with the check still open. The callback refers to a local of the test and must not
    // be called any more.
    checker.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 0);
}

} // namespace
} // namespace vextil
