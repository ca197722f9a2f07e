#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "platform/Reachability.h"
#include "services/NetworkMonitorProtocol.h"

namespace vextil {

// Whether the machine is connected, after the last network path the system
// reported; connected until the first one arrives. Read on the main thread,
// where every update lands.
class NetworkMonitor : public NetworkMonitorProtocol {
public:
    NetworkMonitor(Reachability& reachability, Scheduler& scheduler);
    ~NetworkMonitor() override;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    bool isConnected() const override { return isConnected_; }
    std::optional<NetworkInterfaceType> connectionType() const override { return connectionType_; }

    // Told after every path update, changed or not, on the main thread.
    using Observer = std::function<void()>;
    [[nodiscard]] ObserverToken observeIsConnected(Observer observer);
    [[nodiscard]] ObserverToken observeConnectionType(Observer observer);

private:
    void apply(const NetworkPath& path);

    Reachability& reachability_;
    Scheduler& scheduler_;
    bool isConnected_ = true;
    std::optional<NetworkInterfaceType> connectionType_;
    NotificationCenter publishers_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
