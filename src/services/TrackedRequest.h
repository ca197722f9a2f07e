#pragma once
#include <functional>
#include <string>

#include "platform/HttpClient.h"

namespace vextil {

class AuthenticatedURLSession;
class RequestManagerProtocol;
class Scheduler;

// One request through the authenticated session as a task the request
// manager holds under a service id, so that the menu can cancel it.
class TrackedRequest {
public:
    // On the main thread, one post each: the task is registered (then
    // `started` runs), and resumed. When it ends, its registration goes on the
    // main thread and `done` gets the answer at once.
    static void send(AuthenticatedURLSession& session, RequestManagerProtocol& requests, Scheduler& scheduler,
                     std::string serviceId, HttpRequest request, std::function<void(HttpResult)> done,
                     std::function<void()> started = {});
};

} // namespace vextil
