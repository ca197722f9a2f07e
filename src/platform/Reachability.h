#pragma once
#include <functional>
#include <vector>

namespace vextil {

enum class NetworkInterfaceType { Wifi, Cellular, WiredEthernet, Loopback, Other };

enum class NetworkPathStatus { Satisfied, Unsatisfied, RequiresConnection };

// What the system knows of the route to the internet.
struct NetworkPath {
    NetworkPathStatus status = NetworkPathStatus::Satisfied;
    // Usable interfaces, preferred first.
    std::vector<NetworkInterfaceType> availableInterfaces;
};

// Watches the network path. Paths may arrive on any thread; a backend that
// cannot tell reports nothing.
class Reachability {
public:
    using PathHandler = std::function<void(const NetworkPath&)>;
    virtual ~Reachability() = default;
    virtual void start(PathHandler handler) = 0;
    // No handler call starts after cancel() returns.
    virtual void cancel() = 0;
};

} // namespace vextil
