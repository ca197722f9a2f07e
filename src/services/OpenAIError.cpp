/*
 * Reads an error object from parsed JSON, testing each member's type before get, which would throw
 * on a mismatch.
 */
#include "services/OpenAIError.h"

#include <nlohmann/json.hpp>

namespace vextil {

std::optional<OpenAIError> OpenAIError::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto message = j.find("message");
    if (message == j.end() || !message->is_string()) return std::nullopt;
    OpenAIError error{message->get<std::string>(), std::nullopt};
    // A null type counts as absent, while a number rejects the whole object.
    if (auto type = j.find("type"); type != j.end() && !type->is_null()) {
        if (!type->is_string()) return std::nullopt;
        error.type = type->get<std::string>();
    }
    return error;
}

} // namespace vextil
