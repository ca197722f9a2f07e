#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/ReleaseVersion.h"

namespace vextil {

// The newest release of an update channel, as its feed names it.
//
// A feed is one JSON object in UTF-8, at most maxFeedSize bytes:
//   {
//     "version": "1.1.0",                          required: the release (see ReleaseVersion)
//     "url": "https://vextil.app/download/1.1.0",  required: the page the user downloads it from;
//                                                  https (or http to this machine, for tests)
//     "notes": "Что нового: ..."                   optional: plain text shown with the link
//   }
// Other members are ignored, so a later feed may add some. Anything else (not
// JSON, a member missing or of another type, a version that does not parse,
// an address that is not https) makes the feed unreadable as a whole.
struct UpdateRelease {
    static constexpr size_t maxFeedSize = 16 * 1024;

    ReleaseVersion version;
    std::string url;
    std::string notes;

    static std::optional<UpdateRelease> fromFeed(std::string_view body);
};

} // namespace vextil
