#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vextil {

// The server's copy of the user words.
struct DictionaryDataResponse {
    std::vector<std::string> words;
    int64_t wordCount = 0;
    std::string updatedAt;
    std::optional<int64_t> timestamp; // milliseconds since 1970

    // Absent when a required member is missing or of another type.
    static std::optional<DictionaryDataResponse> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
};

} // namespace vextil
