/*
 * Carries each reported network path from the reachability callback to the main thread, where
 * apply stores it and posts to the observers. Both observe methods subscribe to one private
 * notification centre and are told apart by the posted name.
 */
#include "services/NetworkMonitor.h"

namespace vextil {

namespace {
constexpr const char* isConnectedChanged = "isConnected";
constexpr const char* connectionTypeChanged = "connectionType";
} // namespace

NetworkMonitor::NetworkMonitor(Reachability& reachability, Scheduler& mainScheduler)
    : reachability_(reachability), scheduler_(mainScheduler), alive_(std::make_shared<bool>(true)) {
    std::weak_ptr<bool> alive = alive_;
    Scheduler* scheduler = &scheduler_;
    reachability_.start([this, scheduler, alive](const NetworkPath& path) {
        // The path is captured by value because the task runs after the callback has returned. The
        // weak pointer is tested before apply touches this, so an update still queued when the
        // monitor is destroyed is dropped.
        scheduler->postMain([this, alive, path] {
            if (!alive.expired()) apply(path);
        });
    });
}

NetworkMonitor::~NetworkMonitor() {
    reachability_.cancel();
    alive_.reset();
}

void NetworkMonitor::apply(const NetworkPath& path) {
    isConnected_ = path.status == NetworkPathStatus::Satisfied;
    // An observer called here still reads the previous connectionType(), which is assigned only
    // after this post.
    publishers_.post(isConnectedChanged);
    connectionType_ = path.availableInterfaces.empty() ? std::nullopt
                                                       : std::optional(path.availableInterfaces.front());
    publishers_.post(connectionTypeChanged);
}

ObserverToken NetworkMonitor::observeIsConnected(Observer observer) {
    return publishers_.observe(isConnectedChanged, Delivery::PosterThread,
                               [observer = std::move(observer)](const Notification&) { observer(); });
}

ObserverToken NetworkMonitor::observeConnectionType(Observer observer) {
    return publishers_.observe(connectionTypeChanged, Delivery::PosterThread,
                               [observer = std::move(observer)](const Notification&) { observer(); });
}

} // namespace vextil
