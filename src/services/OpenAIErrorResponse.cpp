/*
 * Parses a raw body and hands its "error" member to OpenAIError::fromJson, giving nothing when
 * either step fails.
 */
#include "services/OpenAIErrorResponse.h"

#include <nlohmann/json.hpp>

namespace vextil {

std::optional<OpenAIErrorResponse> OpenAIErrorResponse::decode(std::string_view body) {
    // The false turns off exceptions, so malformed text yields a discarded value.
    auto root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    auto error = root.find("error");
    if (error == root.end()) return std::nullopt;
    auto decoded = OpenAIError::fromJson(*error);
    if (!decoded) return std::nullopt;
    return OpenAIErrorResponse{std::move(*decoded)};
}

} // namespace vextil
