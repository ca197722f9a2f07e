/*
 * Writes the chat-completion body as compact JSON, with the messages in their given order.
 */
#include "services/ChatRequest.h"

#include <nlohmann/json.hpp>

namespace vextil {

std::optional<std::string> ChatRequest::encode() const {
    auto list = nlohmann::json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    nlohmann::json body = {{"model", model}, {"messages", std::move(list)}};
    try {
        // Strict handling makes dump throw on invalid UTF-8, which the catch turns into an absent
        // result.
        return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vextil
