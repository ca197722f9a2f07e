#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vextil {

// The server's answer to the version request: when its copy of the user
// words last changed and their hash.
struct DictionaryVersionResponse {
    int64_t timestamp = 0; // milliseconds since 1970
    std::string hash;

    // Absent when a required member is missing or of another type.
    static std::optional<DictionaryVersionResponse> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    bool operator==(const DictionaryVersionResponse&) const = default;
};

} // namespace vextil
