#pragma once
#include <string>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

// The update feed to read: the beta channel's while "betaChannelEnabled" is
// on, else the stable one; asked at every check, so a change of the setting
// needs no restart. The addresses are build settings.
class UpdateFeedDelegate {
public:
    struct FeedAddresses {
        std::string stable;
        std::string beta;
    };
    static FeedAddresses builtFeeds();

    explicit UpdateFeedDelegate(const KeyValueStoreProtocol& defaults, FeedAddresses feeds = builtFeeds())
        : defaults_(defaults), feeds_(std::move(feeds)) {}

    std::string feedURLString() const;

private:
    const KeyValueStoreProtocol& defaults_;
    FeedAddresses feeds_;
};

} // namespace vextil
