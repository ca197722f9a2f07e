#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vextil {

// The server's answer to an upload.
struct DictionarySyncResponse {
    bool synced = false;
    int64_t wordCount = 0;
    std::string syncedAt;
    std::optional<int64_t> serverTimestamp; // milliseconds since 1970

    // Absent when a required member is missing or of another type.
    static std::optional<DictionarySyncResponse> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
};

} // namespace vextil
