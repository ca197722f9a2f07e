#pragma once
#include <functional>

#include "platform/HttpClient.h"

namespace vextil {

class AuthenticatedURLSessionProtocol {
public:
    using Completion = std::function<void(HttpResult)>;
    virtual ~AuthenticatedURLSessionProtocol() = default;
    // Sends the request with the device's bearer token; the completion gets
    // the answer or the transport error, on the main thread.
    virtual void data(HttpRequest request, Completion completion) = 0;
};

} // namespace vextil
