#pragma once
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vextil {

// The error object of a chat-completion answer; its description is its message.
struct OpenAIError {
    std::string message;
    std::optional<std::string> type;  // read, not used

    const std::string& description() const { return message; }
    // Absent unless "message" is a string and "type", when present and not null, is one too.
    static std::optional<OpenAIError> fromJson(const nlohmann::json& j);
    bool operator==(const OpenAIError&) const = default;
};

} // namespace vextil
