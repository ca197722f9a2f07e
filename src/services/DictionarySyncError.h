#pragma once
#include <string>

#include "platform/HttpClient.h"

namespace vextil {

// Why a synchronisation request failed. Requests refused by this side or
// answered with an error status are in the "DictionarySync" domain with the
// status (or -1) as code; transport and decoding failures pass on as they
// came. The description never holds the account key.
struct DictionarySyncError {
    enum class Kind { Sync, Transport, Decoding };
    static constexpr const char* syncDomain = "DictionarySync";

    Kind kind = Kind::Sync;
    int code = -1;
    std::string description;
    HttpError transport; // Transport only

    static DictionarySyncError sync(int code, std::string description) {
        return {Kind::Sync, code, std::move(description), {}};
    }
    static DictionarySyncError transportError(HttpError error) {
        std::string text = error.description;
        return {Kind::Transport, static_cast<int>(error.kind), std::move(text), std::move(error)};
    }
    static DictionarySyncError decoding() {
        return {Kind::Decoding, 0, "The data couldn't be read because it isn't in the correct format.", {}};
    }

    std::string domain() const;
};

} // namespace vextil
