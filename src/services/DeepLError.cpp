/*
 * Builds one line of text for each error kind; only networkError and apiError include detail_, and
 * only apiError the status code.
 */
#include "services/DeepLError.h"

namespace vextil {

std::string DeepLError::description() const {
    switch (kind_) {
    case Kind::networkError:
        return "Network error: " + detail_;
    case Kind::apiError:
        return "API error (" + std::to_string(statusCode_) + "): " + detail_;
    case Kind::invalidResponse:
        return "Invalid response from DeepL API";
    case Kind::emptyText:
        return "Empty text provided for translation";
    case Kind::unsupportedLanguage:
        return "Unsupported language detected";
    case Kind::noInternetConnection:
        return "No internet connection";
    }
    // Reached only if kind_ holds a value outside the enum.
    return {};
}

} // namespace vextil
