#include <gtest/gtest.h>

#include "app/UpdateFeedDelegate.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

TEST(UpdateFeedDelegate, BetaFeedOnlyWhileTheBetaChannelIsOnReadAtEveryAsk) {
    fakes::InMemoryKeyValueStore store;
    UpdateFeedDelegate feed(store);
    EXPECT_EQ(feed.feedURLString(), UpdateFeedDelegate::stableFeedURL);  // absent reads as off
    store.set(SettingsKeys::betaChannelEnabled, true);
    EXPECT_EQ(feed.feedURLString(), UpdateFeedDelegate::betaFeedURL);
    store.set(SettingsKeys::betaChannelEnabled, false);
    EXPECT_EQ(feed.feedURLString(), UpdateFeedDelegate::stableFeedURL);
    store.set(SettingsKeys::betaChannelEnabled, std::string("true"));  // not a Boolean: off
    EXPECT_EQ(feed.feedURLString(), UpdateFeedDelegate::stableFeedURL);
    EXPECT_EQ(std::string(UpdateFeedDelegate::stableFeedURL).rfind("https://", 0), 0u);
    EXPECT_EQ(std::string(UpdateFeedDelegate::betaFeedURL).rfind("https://", 0), 0u);
}

} // namespace
} // namespace vextil
