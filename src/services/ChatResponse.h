#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vextil {

// A chat-completion answer; members beyond these are ignored.
struct ChatResponse {
    struct Message {
        std::string role;
        std::string content;
    };
    struct Choice {
        Message message;
    };
    std::vector<Choice> choices;

    // Absent unless "choices" is an array whose every element has a "message"
    // with string "role" and "content".
    static std::optional<ChatResponse> decode(std::string_view body);
};

} // namespace vextil
