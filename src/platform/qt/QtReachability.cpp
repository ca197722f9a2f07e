#include "platform/qt/QtReachability.h"

#include <QNetworkInformation>
#include <QObject>

namespace vextil {

NetworkPath QtReachability::pathFor(QNetworkInformation::Reachability reachability,
                                                  QNetworkInformation::TransportMedium medium) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    NetworkPath path;
    // Only a machine without any link is offline. "Local" and "Site" come
    // from a connectivity check that can fail behind a proxy or a filtering
    // network while the API server is still reachable, and "Unknown" is what
    // a backend says before it knows: refusing every cloud request then would
    // block users who are online.
    if (reachability == R::Disconnected) {
        path.status = NetworkPathStatus::Unsatisfied;
        return path;
    }
    path.status = NetworkPathStatus::Satisfied;
    switch (medium) {
    case M::Ethernet: path.availableInterfaces.push_back(NetworkInterfaceType::WiredEthernet); break;
    case M::WiFi: path.availableInterfaces.push_back(NetworkInterfaceType::Wifi); break;
    case M::Cellular: path.availableInterfaces.push_back(NetworkInterfaceType::Cellular); break;
    default: path.availableInterfaces.push_back(NetworkInterfaceType::Other); break;
    }
    return path;
}

class QtReachability::Watcher final : public QObject {
public:
    Watcher(QNetworkInformation* info, PathHandler handler) : info_(info), handler_(std::move(handler)) {
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { report(); });
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { report(); });
    }
    void report() {
        handler_(pathFor(info_->reachability(), info_->transportMedium()));
    }

private:
    QNetworkInformation* info_;
    PathHandler handler_;
};

QtReachability::QtReachability() = default;
QtReachability::~QtReachability() = default;

void QtReachability::start(PathHandler handler) {
    watcher_.reset();
    hasBackend_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = hasBackend_ ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        hasBackend_ = false;
        return;
    }
    watcher_ = std::make_unique<Watcher>(info, std::move(handler));
    watcher_->report(); // the first path, as a path monitor gives on start
}

void QtReachability::cancel() { watcher_.reset(); }

} // namespace vextil
