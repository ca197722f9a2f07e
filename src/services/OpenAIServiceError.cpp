/*
 * Builds the message for a failed chat request from its kind, adding the transport's or the API's
 * own text where one is stored.
 */
#include "services/OpenAIServiceError.h"

namespace vextil {

std::string OpenAIServiceError::description() const {
    switch (kind_) {
    case Kind::networking:
        return "Networking error: " + (underlying_ ? underlying_->description : std::string());
    case Kind::apiError:
        return "OpenAI API Error: " + (openAIError_ ? openAIError_->description() : std::string());
    case Kind::invalidAPIKey:
        return "OpenAI API key is missing or invalid.";
    case Kind::invalidPromptTemplate:
        return "The prompt template file could not be read.";
    case Kind::invalidResponse:
        return "Invalid or unexpected response from OpenAI API.";
    case Kind::noInternetConnection:
        return "No internet connection";
    case Kind::cancelled:
        return underlying_ ? underlying_->description : std::string("cancelled");
    }
    // Reached only by a value outside the enum; leaving out a default case lets compilers warn
    // about an unhandled new kind.
    return {};
}

} // namespace vextil
