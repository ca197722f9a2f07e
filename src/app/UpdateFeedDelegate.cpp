/*
 * Reads the channel setting on each call and returns one of the two addresses stored at
 * construction.
 */
#include "app/UpdateFeedDelegate.h"

#include "core/BuildConfig.h"
#include "model/SettingsKeys.h"

namespace vextil {

UpdateFeedDelegate::FeedAddresses UpdateFeedDelegate::builtFeeds() {
    return {VEXTIL_STABLE_FEED_URL, VEXTIL_BETA_FEED_URL};
}

std::string UpdateFeedDelegate::feedURLString() const {
    return defaults_.boolean(SettingsKeys::betaChannelEnabled) ? feeds_.beta : feeds_.stable;
}

} // namespace vextil
