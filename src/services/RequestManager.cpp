/*
 * Tracks running tasks in two maps that change together: service id to task id, and task id to
 * task. Starting a task replaces the service's old one, completing forgets it without cancelling,
 * and cancelling forgets it first. A notification follows the changes, except for a lone
 * `cancelTask`.
 */
#include "services/RequestManager.h"

namespace vextil {

RequestManager::RequestManager(NotificationCenter& center) : center_(center) {}

std::string RequestManager::startTask(const std::string& serviceId, std::shared_ptr<DataTaskProtocol> task) {
    // Silent, so a replacement posts one notification, after the new task is registered.
    cancelTask(serviceId);
    std::string taskId = serviceId + "_" + std::to_string(++taskCounter_);
    activeTasks_[taskId] = std::move(task);
    serviceStates_[serviceId] = taskId;
    center_.post(requestsChangedNotification);
    return taskId;
}

void RequestManager::completeTask(const std::string& serviceId) {
    auto state = serviceStates_.find(serviceId);
    if (state == serviceStates_.end()) return;
    activeTasks_.erase(state->second);
    serviceStates_.erase(state);
    center_.post(requestsChangedNotification);
}

void RequestManager::completeTask(const std::string& serviceId, const std::string& taskId) {
    auto state = serviceStates_.find(serviceId);
    // If "openai_1" reports after "openai_2" has started, the ids differ and the newer task stays.
    if (state == serviceStates_.end() || state->second != taskId) return;
    completeTask(serviceId);
}

void RequestManager::cancelTask(const std::string& serviceId) {
    auto state = serviceStates_.find(serviceId);
    if (state == serviceStates_.end()) return;
    auto entry = activeTasks_.find(state->second);
    if (entry == activeTasks_.end()) return;
    // Forget first: a task that reports synchronously may call back in here.
    auto task = std::move(entry->second);
    activeTasks_.erase(entry);
    serviceStates_.erase(state);
    task->cancel();
}

void RequestManager::cancelAll() {
    if (activeTasks_.empty()) return;
    TaskMap tasks;
    // Emptied before cancelling: a callback from `cancel` finds nothing to complete and cannot
    // disturb the loop, and a task it starts is kept.
    tasks.swap(activeTasks_);
    serviceStates_.clear();
    for (auto& [id, task] : tasks) task->cancel();
    center_.post(requestsChangedNotification);
}

std::vector<std::string> RequestManager::activeRequestIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, task] : activeTasks_) ids.push_back(id);
    return ids;
}

} // namespace vextil
