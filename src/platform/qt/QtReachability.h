#pragma once
#include <QNetworkInformation>
#include <memory>

#include "platform/Reachability.h"

namespace vextil {

// Reachability over QNetworkInformation. Without a backend (no network
// manager on the bus) it reports nothing, so its users keep their starting
// state. Main thread only.
class QtReachability final : public Reachability {
public:
    QtReachability();
    ~QtReachability() override;
    QtReachability(const QtReachability&) = delete;
    QtReachability& operator=(const QtReachability&) = delete;

    void start(PathHandler handler) override;
    void cancel() override;
    // Whether a backend answered start().
    bool hasBackend() const { return hasBackend_; }

    // The path for what the backend says: offline only when disconnected.
    static NetworkPath pathFor(QNetworkInformation::Reachability reachability,
                                              QNetworkInformation::TransportMedium medium);

private:
    class Watcher;
    std::unique_ptr<Watcher> watcher_;
    bool hasBackend_ = false;
};

} // namespace vextil
