#pragma once
#include <memory>
#include <string>
#include <vector>

#include "services/DataTaskProtocol.h"

namespace vextil {

class RequestManagerProtocol {
public:
    virtual ~RequestManagerProtocol() = default;
    virtual std::string startTask(const std::string& serviceId, std::shared_ptr<DataTaskProtocol> task) = 0;
    virtual void completeTask(const std::string& serviceId) = 0;
    // Forgets the service's task only while it is still the one with this id.
    virtual void completeTask(const std::string& serviceId, const std::string& taskId) = 0;
    virtual void cancelTask(const std::string& serviceId) = 0;
    virtual void cancelAll() = 0;
    virtual bool hasActiveRequests() const = 0;
    virtual size_t activeRequestCount() const = 0;
    virtual std::vector<std::string> activeRequestIds() const = 0;
};

} // namespace vextil
