#include "app/UpdateFeedDelegate.h"

#include "model/SettingsKeys.h"

namespace vextil {

std::string UpdateFeedDelegate::feedURLString() const {
    return defaults_.boolean(SettingsKeys::betaChannelEnabled) ? betaFeedURL : stableFeedURL;
}

} // namespace vextil
