/*
 * Lets callers such as OpenAIService ask about connectivity without depending on how it is
 * watched.
 */
#pragma once
#include <optional>

#include "platform/Reachability.h"

namespace vextil {

class NetworkMonitorProtocol {
public:
    virtual ~NetworkMonitorProtocol() = default;
    virtual bool isConnected() const = 0;
    virtual std::optional<NetworkInterfaceType> connectionType() const = 0;
};

} // namespace vextil
