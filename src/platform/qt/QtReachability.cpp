#include "platform/qt/QtReachability.h"

#include <QNetworkInformation>
#include <QObject>
#include <optional>

namespace vextil {

std::optional<NetworkPath> QtReachability::pathFor(QNetworkInformation::Reachability reachability,
                                                  QNetworkInformation::TransportMedium medium) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    NetworkPath path;
    switch (reachability) {
    case R::Unknown: return std::nullopt; // the backend cannot tell yet
    case R::Online: path.status = NetworkPathStatus::Satisfied; break;
    case R::Disconnected: path.status = NetworkPathStatus::Unsatisfied; return path;
    case R::Local:
    case R::Site: path.status = NetworkPathStatus::Unsatisfied; break;
    }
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
        if (auto path = pathFor(info_->reachability(), info_->transportMedium())) handler_(*path);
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
