#pragma once
#include <optional>
#include <string>

#include "services/UpdateRelease.h"

namespace vextil {

// How an update check ended.
struct UpdateCheckResult {
    enum class Outcome {
        upToDate,         // the feed's release is not newer than this program
        updateAvailable,  // `release` is newer
        unreachable,      // no answer: no connection, time-out, refused address
        serverError,      // an answer with an error status (`status`)
        unreadableFeed,   // an answer that is no feed (see UpdateRelease)
    };
    Outcome outcome = Outcome::unreachable;
    std::string currentVersion;
    std::optional<UpdateRelease> release;  // upToDate and updateAvailable
    int status = 0;                        // serverError
};

} // namespace vextil
