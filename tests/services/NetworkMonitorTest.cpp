/*
 * Checks how NetworkMonitor turns reachability paths into a connected flag and an interface type,
 * and how QtReachability maps Qt's network states to such paths. The monitor tests hand in paths
 * through a scripted source. Each path becomes an update queued on a ManualScheduler, so the
 * monitor's values move only when a test runs that queue. The Qt tests check the mapping on its
 * own, then the monitor on the machine's real backend.
 */
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtReachability.h"
#include "services/NetworkMonitor.h"

namespace vextil {
namespace {

// Keeps the handler that the monitor passes to start(), and report() calls it directly on the
// test's thread. After cancel() the handler is empty and report() does nothing.
class ScriptedReachability final : public Reachability {
public:
    void start(PathHandler h) override { handler = std::move(h); }
    void cancel() override {
        handler = nullptr;
        ++cancels;
    }
    void report(NetworkPathStatus status, std::vector<NetworkInterfaceType> interfaces = {}) {
        if (handler) handler(NetworkPath{status, std::move(interfaces)});
    }
    PathHandler handler;
    int cancels = 0;
};

using Type = NetworkInterfaceType;
using Status = NetworkPathStatus;

class NetworkMonitorTest : public ::testing::Test {
protected:
    // The monitor is declared last and so destroyed first: its destruction still calls cancel() on
    // the reachability.
    fakes::ManualScheduler scheduler;
    ScriptedReachability reachability;
    std::unique_ptr<NetworkMonitor> monitor = std::make_unique<NetworkMonitor>(reachability, scheduler);
};

TEST_F(NetworkMonitorTest, ConnectedWithNoInterfaceTypeBeforeTheFirstPath) {
    EXPECT_TRUE(monitor->isConnected());
    EXPECT_FALSE(monitor->connectionType());
    // Nothing here calls start(), so a set handler shows that the constructor did.
    ASSERT_TRUE(reachability.handler);
}

TEST_F(NetworkMonitorTest, EachPathSetsBothValuesOnTheMainQueue) {
    struct Case {
        Status status;
        std::vector<Type> interfaces;
        bool connected;
        std::optional<Type> type;
    };
    // The cases share one monitor, so each starts from the values the case before it left. The
    // first turns the initial true into false, which lets the check before the queue runs catch an
    // update made too early. RequiresConnection counts as not connected but still reports its
    // interface type.
    std::vector<Case> cases = {
        {Status::Unsatisfied, {}, false, std::nullopt},
        {Status::Satisfied, {Type::Wifi, Type::WiredEthernet}, true, Type::Wifi},
        {Status::RequiresConnection, {Type::Cellular}, false, Type::Cellular},
        {Status::Satisfied, {}, true, std::nullopt},
        {Status::Satisfied, {Type::WiredEthernet}, true, Type::WiredEthernet},
    };
    for (const auto& c : cases) {
        bool before = monitor->isConnected();
        reachability.report(c.status, c.interfaces);
        EXPECT_EQ(monitor->isConnected(), before); // not yet: the update hops to the main queue
        scheduler.runUntilIdle();
        EXPECT_EQ(monitor->isConnected(), c.connected);
        EXPECT_EQ(monitor->connectionType(), c.type);
    }
}

TEST_F(NetworkMonitorTest, ObserversAreToldOnEveryUpdateEvenWithoutChange) {
    int connectedTold = 0, typeTold = 0;
    auto a = monitor->observeIsConnected([&] { ++connectedTold; });
    auto b = monitor->observeConnectionType([&] { ++typeTold; });
    reachability.report(Status::Satisfied, {Type::Wifi});
    // The same path twice, with both updates queued before the queue runs: they are neither merged
    // nor compared with the old value, so each observer is told twice.
    reachability.report(Status::Satisfied, {Type::Wifi});
    scheduler.runUntilIdle();
    EXPECT_EQ(connectedTold, 2);
    EXPECT_EQ(typeTold, 2);
    // Dropping the handle ends that observation alone: after the third path connectedTold stays at
    // 2 while typeTold goes to 3.
    a.reset();
    reachability.report(Status::Unsatisfied);
    scheduler.runUntilIdle();
    EXPECT_EQ(connectedTold, 2);
    EXPECT_EQ(typeTold, 3);
}

TEST_F(NetworkMonitorTest, DestructionStopsWatchingAndIgnoresAPathAlreadyOnItsWay) {
    // Queued but not yet run, so the update outlives the monitor destroyed on the next line.
    reachability.report(Status::Unsatisfied);
    monitor.reset();
    EXPECT_EQ(reachability.cancels, 1);
    scheduler.runUntilIdle(); // the queued update finds no monitor
    SUCCEED();
}

TEST(QtReachabilityTest, BackendStatesMapToPaths) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    struct Case {
        R reachability;
        M medium;
        Status status;
        std::vector<Type> interfaces;
    };
    // Only a machine without a link is offline: a failed connectivity check
    // ("Local", "Site") or a backend that cannot tell yet blocks nothing.
    std::vector<Case> cases = {
        {R::Unknown, M::Ethernet, Status::Satisfied, {Type::WiredEthernet}},
        {R::Unknown, M::Unknown, Status::Satisfied, {Type::Other}},
        {R::Online, M::Ethernet, Status::Satisfied, {Type::WiredEthernet}},
        {R::Online, M::WiFi, Status::Satisfied, {Type::Wifi}},
        {R::Online, M::Cellular, Status::Satisfied, {Type::Cellular}},
        {R::Online, M::Unknown, Status::Satisfied, {Type::Other}},
        {R::Site, M::WiFi, Status::Satisfied, {Type::Wifi}},
        {R::Local, M::Ethernet, Status::Satisfied, {Type::WiredEthernet}},
        {R::Disconnected, M::WiFi, Status::Unsatisfied, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        // The mapping is static and needs no backend. For Disconnected the medium is ignored: WiFi
        // gives an empty interface list.
        auto path = QtReachability::pathFor(c.reachability, c.medium);
        EXPECT_EQ(path.status, c.status);
        EXPECT_EQ(path.availableInterfaces, c.interfaces);
    }
}

// Without a backend the starting state stays.
TEST(QtReachabilityTest, TheMonitorFollowsWhatTheBackendKnows) {
    testsupport::qtApplication();
    fakes::ManualScheduler scheduler;
    QtReachability reachability;
    NetworkMonitor monitor(reachability, scheduler);
    testsupport::pumpFor(scheduler, std::chrono::milliseconds(20));
    // The expected values come from the live backend, so the test holds on a machine with or
    // without a link.
    auto* info = reachability.hasBackend() ? QNetworkInformation::instance() : nullptr;
    auto expected = info ? std::optional(QtReachability::pathFor(info->reachability(), info->transportMedium()))
                         : std::nullopt;
    if (!expected) {
        EXPECT_TRUE(monitor.isConnected());
        EXPECT_FALSE(monitor.connectionType());
        return;
    }
    EXPECT_EQ(monitor.isConnected(), expected->status == Status::Satisfied);
    EXPECT_EQ(monitor.connectionType(), expected->availableInterfaces.empty()
                                            ? std::nullopt
                                            : std::optional(expected->availableInterfaces.front()));
}

} // namespace
} // namespace vextil
