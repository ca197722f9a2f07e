// The update check over real HTTP against the stand-in server's two feeds,
// with this build's version.
#include <gtest/gtest.h>

#include "CloudClientFixture.h"
#include "core/BuildConfig.h"
#include "model/SettingsKeys.h"
#include "services/UpdateChecker.h"

namespace vextil {
namespace {

using Outcome = UpdateCheckResult::Outcome;
using stubserver::StubApiServer;

class UpdateFeedServerTest : public testsupport::CloudClientFixture {
protected:
    // The address is built from the server's port and the betaChannelEnabled setting when the
    // checker asks for it, so a test changes channel by writing to the store and keeps the same
    // checker.
    UpdateChecker checker{{http, store, scheduler, scheduler, VEXTIL_VERSION, [this] {
                               return server.baseURL() + (store.boolean(SettingsKeys::betaChannelEnabled)
                                                              ? StubApiServer::betaFeedPath
                                                              : StubApiServer::stableFeedPath);
                           }}};

    // The answer comes over a real connection, so the scheduler is pumped until the callback has
    // set result. If none comes, the expectation reports it and a default result is returned.
    UpdateCheckResult check() {
        std::optional<UpdateCheckResult> result;
        checker.checkForUpdates([&](const UpdateCheckResult& r) { result = r; });
        EXPECT_TRUE(testsupport::pumpUntil(scheduler, [&] { return result.has_value(); }));
        return result.value_or(UpdateCheckResult{});
    }
};

TEST_F(UpdateFeedServerTest, TheBuildIsTheNewestStableReleaseAndTheBetaChannelOffersItsPreRelease) {
    // The outcomes below rest on this number: the server's stable feed offers 1.0.0 and its beta
    // feed 1.1.0-beta.1. A new program version has to change the feeds and this test together.
    EXPECT_STREQ(VEXTIL_VERSION, "1.0.0");
    auto stable = check();
    EXPECT_EQ(stable.outcome, Outcome::upToDate);
    EXPECT_EQ(stable.currentVersion, "1.0.0");

    store.set(SettingsKeys::betaChannelEnabled, true);
    auto beta = check();
    ASSERT_EQ(beta.outcome, Outcome::updateAvailable);
    EXPECT_EQ(beta.release->version.text(), "1.1.0-beta.1");
    EXPECT_EQ(beta.release->url, "https://vextil.app/download/1.1.0-beta.1");

    // One entry for the stable check and one for the beta check, in that order; a download would
    // add a third.
    auto asked = server.requests();
    ASSERT_EQ(asked.size(), 2u) << "one read per check, nothing downloaded";
    EXPECT_EQ(asked[0].path, StubApiServer::stableFeedPath);
    EXPECT_EQ(asked[1].path, StubApiServer::betaFeedPath);
    EXPECT_EQ(asked[1].method, "GET");
}

TEST_F(UpdateFeedServerTest, ABrokenFeedAndAServerErrorAreToldApart) {
    // The JSON breaks off after the url key, so the server answers with success but the body
    // cannot be parsed.
    server.setUpdateFeed(StubApiServer::stableFeedPath, R"({"version": "1.2.0", "url": )");
    EXPECT_EQ(check().outcome, Outcome::unreadableFeed);
    // The fault is served ahead of the broken feed and is used up by this one check, as the
    // successful check below shows.
    server.injectFault(StubApiServer::stableFeedPath, testsupport::answerWith(502, "Bad gateway"));
    auto failed = check();
    EXPECT_EQ(failed.outcome, Outcome::serverError);
    EXPECT_EQ(failed.status, 502);
    server.setUpdateFeed(StubApiServer::stableFeedPath,
                         R"({"version":"1.0.1","url":"https://vextil.app/download/1.0.1","notes":"Исправления"})");
    auto found = check();
    ASSERT_EQ(found.outcome, Outcome::updateAvailable);
    EXPECT_EQ(found.release->notes, "Исправления");
}

} // namespace
} // namespace vextil
