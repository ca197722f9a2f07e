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
    auto task = AuthenticatedDataTask::make(
        session, std::move(request), [manager, mainThread, serviceId, done = std::move(done)](HttpResult result) {
            mainThread->postMain([manager, serviceId] { manager->completeTask(serviceId); });
            done(std::move(result));
        });
    scheduler.postMain([manager, serviceId, task, started = std::move(started)] {
        manager->startTask(serviceId, task);
        if (started) started();
    });
    scheduler.postMain([task] { task->resume(); });
}

} // namespace vextil
