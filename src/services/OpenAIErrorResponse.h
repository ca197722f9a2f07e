#pragma once
#include <optional>
#include <string_view>

#include "services/OpenAIError.h"

namespace vextil {

// An answer of the form {"error": {"message": ...}}.
struct OpenAIErrorResponse {
    OpenAIError error;
    static std::optional<OpenAIErrorResponse> decode(std::string_view body);
};

} // namespace vextil
