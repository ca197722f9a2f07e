#pragma once
#include <string>

#include "platform/HttpClient.h"

namespace vextil {

// Why no device token could be had.
struct DeviceAuthError {
    enum class Kind {
        BackendError,       // the server refused, with its message
        InvalidURL,
        InvalidResponse,
        TokenRefreshFailed,
        Transport,          // the request did not complete
        Decoding,           // the answer did not hold a token answer
    };
    Kind kind = Kind::InvalidResponse;
    std::string message;  // BackendError: the server's text
    HttpError transport;  // Transport: the client's error

    static DeviceAuthError backendError(std::string text) { return {Kind::BackendError, std::move(text), {}}; }
    static DeviceAuthError invalidURL() { return {Kind::InvalidURL, {}, {}}; }
    static DeviceAuthError invalidResponse() { return {Kind::InvalidResponse, {}, {}}; }
    static DeviceAuthError tokenRefreshFailed() { return {Kind::TokenRefreshFailed, {}, {}}; }
    static DeviceAuthError transportError(HttpError error) { return {Kind::Transport, {}, std::move(error)}; }
    static DeviceAuthError decoding() { return {Kind::Decoding, {}, {}}; }

    std::string description() const;
};

} // namespace vextil
