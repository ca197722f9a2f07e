#pragma once
#include <functional>
#include <string>

#include "core/Result.h"
#include "services/DeviceAuthError.h"

namespace vextil {

using TokenResult = Result<std::string, DeviceAuthError>;
using TokenCompletion = std::function<void(TokenResult)>;

// Supplies the device's bearer access token. Completions run on the main
// thread, possibly before the call returns.
class DeviceAuthManagerProtocol {
public:
    virtual ~DeviceAuthManagerProtocol() = default;
    virtual void getAccessToken(TokenCompletion completion) = 0;
    virtual void requestNewTokens(TokenCompletion completion) = 0;
    // The server refused this access token (revoked, or expired before its
    // time): it is not handed out again, and a renewed one is returned.
    virtual void renewAccessToken(const std::string& rejectedToken, TokenCompletion completion) = 0;
};

} // namespace vextil
