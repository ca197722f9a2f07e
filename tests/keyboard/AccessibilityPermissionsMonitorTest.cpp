/*
 * Checks how the permissions monitor follows the accessibility trust, on virtual time. The
 * fixture's observer collects each announced value, while the fake accessibility counts the
 * queries, so a test can tell a check from an announcement. The tests change the trust first and
 * then move the clock or post a wake.
 */
#include "keyboard/AccessibilityPermissionsMonitor.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

class PermissionsMonitorTest : public ::testing::Test {
protected:
    PermissionsMonitorTest() {
        observer = center.observe(accessibilityPermissionsDidChangeNotification, Delivery::PosterThread,
                                  [this](const Notification& n) { posted.push_back(*n.get<bool>("hasPermissions")); });
    }
    std::unique_ptr<AccessibilityPermissionsMonitor> make(bool harness = false) {
        return std::make_unique<AccessibilityPermissionsMonitor>(AccessibilityPermissionsMonitor::Dependencies{
            accessibility, scheduler, scheduler, center, &workspace, harness});
    }

    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    std::vector<bool> posted;
    // Declared last and so destroyed first, while the center and the vector its callback fills
    // still exist.
    ObserverToken observer;
};

TEST_F(PermissionsMonitorTest, UnderTheTestHarnessIsTrustedWithoutAsking) {
    accessibility.setTrusted(false);
    auto monitor = make(true);
    EXPECT_TRUE(monitor->hasPermissions());
    EXPECT_EQ(accessibility.trustQueries(), 0);
}

TEST_F(PermissionsMonitorTest, RevocationIsAnnouncedOnceAndTheBreakerBacksOff) {
    auto monitor = make();
    monitor->startMonitoring();
    monitor->startMonitoring();  // one timer
    scheduler.runUntilIdle();
    // Taken after startup, so that the counts below cover only the later checks.
    int queries = accessibility.trustQueries();
    accessibility.setTrusted(false);
    scheduler.advance(Seconds(30));
    EXPECT_FALSE(monitor->hasPermissions());
    EXPECT_EQ(posted, std::vector<bool>{false});
    scheduler.advance(Seconds(60));  // failures at 30, 60, 90: the breaker opens
    EXPECT_EQ(accessibility.trustQueries(), queries + 3);
    // Goes from 90 to 149, past the tick at 120 and just short of the one at 150.
    scheduler.advance(Seconds(59));
    EXPECT_EQ(accessibility.trustQueries(), queries + 3);  // skipped while open
    accessibility.setTrusted(true);
    // Ends at 179, so the tick at 150 finds the trust restored.
    scheduler.advance(Seconds(30));
    EXPECT_TRUE(monitor->hasPermissions());
    EXPECT_EQ(posted, (std::vector<bool>{false, true}));
}

TEST_F(PermissionsMonitorTest, WakeChecksAtOnce) {
    auto monitor = make();
    monitor->startMonitoring();
    scheduler.runUntilIdle();
    accessibility.setTrusted(false);
    workspace.wake();
    // Does not move the clock, so the periodic timer cannot be what noticed the change.
    scheduler.runUntilIdle();
    EXPECT_FALSE(monitor->hasPermissions());
}

} // namespace
} // namespace vextil
