#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/NotificationCenter.h"
#include "services/RequestManagerProtocol.h"

namespace vextil {

inline constexpr const char* requestsChangedNotification = "requestsChanged";

// The one request in flight per network service ("openai", "deepl"): a new
// request of a service cancels the previous one, and the menu can cancel
// everything. Main thread only.
class RequestManager final : public RequestManagerProtocol {
public:
    using TaskMap = std::map<std::string, std::shared_ptr<DataTaskProtocol>>;

    explicit RequestManager(NotificationCenter& center);

    // The new task id: the service id, "_" and a counter shared by all services.
    std::string startTask(const std::string& serviceId, std::shared_ptr<DataTaskProtocol> task) override;
    void completeTask(const std::string& serviceId) override;
    // For a request that ends late: a newer task of the service stays registered.
    void completeTask(const std::string& serviceId, const std::string& taskId) override;
    // Cancels and forgets the service's task, silently.
    void cancelTask(const std::string& serviceId) override;
    void cancelAll() override;

    bool hasActiveRequests() const override { return !activeTasks_.empty(); }
    size_t activeRequestCount() const override { return activeTasks_.size(); }
    std::vector<std::string> activeRequestIds() const override;
    // Task id to task; the menu shows its cancel entry while this is not empty.
    const TaskMap& activeTasks() const { return activeTasks_; }

private:
    NotificationCenter& center_;
    TaskMap activeTasks_;
    std::map<std::string, std::string> serviceStates_; // service id to task id
    uint64_t taskCounter_ = 0;
};

} // namespace vextil
