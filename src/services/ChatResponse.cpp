/*
 * Reads a chat-completion answer: decode checks the root and passes each choice to choiceFrom,
 * which takes its two strings through stringMember. A missing or mistyped part at any level makes
 * the whole result absent.
 */
#include "services/ChatResponse.h"

#include <nlohmann/json.hpp>

namespace vextil {

namespace {

std::optional<std::string> stringMember(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<ChatResponse::Choice> choiceFrom(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto message = j.find("message");
    if (message == j.end() || !message->is_object()) return std::nullopt;
    auto role = stringMember(*message, "role");
    auto content = stringMember(*message, "content");
    if (!role || !content) return std::nullopt;
    return ChatResponse::Choice{{std::move(*role), std::move(*content)}};
}

} // namespace

std::optional<ChatResponse> ChatResponse::decode(std::string_view body) {
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    auto root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    auto choices = root.find("choices");
    if (choices == root.end() || !choices->is_array()) return std::nullopt;
    ChatResponse response;
    for (const auto& element : *choices) {
        auto choice = choiceFrom(element);
        // One bad element rejects the whole answer, while an empty array decodes to a response
        // without choices.
        if (!choice) return std::nullopt;
        response.choices.push_back(std::move(*choice));
    }
    return response;
}

} // namespace vextil
