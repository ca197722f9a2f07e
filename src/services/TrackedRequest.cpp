#include "services/TrackedRequest.h"

#include "core/Scheduler.h"
#include "services/AuthenticatedDataTask.h"
#include "services/RequestManagerProtocol.h"

namespace vextil {

void TrackedRequest::send(AuthenticatedURLSession& session, RequestManagerProtocol& requests, Scheduler& scheduler,
                          std::string serviceId, HttpRequest request, std::function<void(HttpResult)> done,
                          std::function<void()> started) {
    RequestManagerProtocol* manager = &requests;
    Scheduler* mainThread = &scheduler;
    // The id this request is registered under: by the time it ends, a newer
    // request of the same service may hold the service's registration.
    auto taskId = std::make_shared<std::string>();
    auto task = AuthenticatedDataTask::make(
        session, std::move(request),
        [manager, mainThread, serviceId, taskId, done = std::move(done)](HttpResult result) {
            mainThread->postMain([manager, serviceId, taskId] { manager->completeTask(serviceId, *taskId); });
            done(std::move(result));
        });
    scheduler.postMain([manager, serviceId, task, taskId, started = std::move(started)] {
        *taskId = manager->startTask(serviceId, task);
        if (started) started();
    });
    scheduler.postMain([task] { task->resume(); });
}

} // namespace vextil
