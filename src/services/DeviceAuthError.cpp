/*
 * Builds one line of text for each error kind; BackendError appends the server's message, and
 * Transport passes on the HTTP client's description unchanged.
 */
#include "services/DeviceAuthError.h"

namespace vextil {

std::string DeviceAuthError::description() const {
    switch (kind) {
    case Kind::BackendError: return "Authentication error: " + message;
    case Kind::InvalidURL: return "Invalid authentication URL";
    case Kind::InvalidResponse: return "Invalid server response";
    case Kind::TokenRefreshFailed: return "Token refresh failed";
    case Kind::Transport: return transport.description;
    case Kind::Decoding: return "The data couldn't be read because it isn't in the correct format.";
    }
    // Reached only for a value outside the enum.
    return {};
}

} // namespace vextil
