#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vextil {

// The body of a chat-completion request.
struct ChatRequest {
    struct Message {
        std::string role;
        std::string content;
    };
    std::string model;
    std::vector<Message> messages;

    // {"model": ..., "messages": [{"role": ..., "content": ...}]}; absent when
    // a field is not valid UTF-8.
    std::optional<std::string> encode() const;
};

} // namespace vextil
