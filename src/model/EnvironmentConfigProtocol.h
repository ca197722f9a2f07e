#pragma once
#include <string>

namespace vextil {

// The environment as the rest of the system sees it.
class EnvironmentConfigProtocol {
public:
    virtual ~EnvironmentConfigProtocol() = default;
    // The API base URL without a trailing slash; the cloud services append their paths.
    virtual std::string apiBaseURL() const = 0;
    // Whether the process runs under our test harness; computed at every read.
    virtual bool isTesting() const = 0;
};

} // namespace vextil
