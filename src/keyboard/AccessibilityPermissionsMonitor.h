#pragma once
#include <memory>
#include <optional>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace vextil {

inline constexpr const char* accessibilityPermissionsDidChangeNotification = "accessibilityPermissionsDidChange";

// Keeps a cached answer to whether the program is trusted, refreshed every
// 30 s and after a wake off the main thread, with a back-off while the
// permission keeps failing; announces every change.
class AccessibilityPermissionsMonitor final : public AccessibilityPermissionsMonitorProtocol {
public:
    struct Dependencies {
        Accessibility& accessibility;
        Scheduler& scheduler;
        const Clock& clock;
        NotificationCenter& notifications;     // where the change is announced
        Workspace* workspace = nullptr;        // wake notices
        bool underTestHarness = false;         // trusted without asking
    };

    explicit AccessibilityPermissionsMonitor(Dependencies deps);
    ~AccessibilityPermissionsMonitor() override;
    AccessibilityPermissionsMonitor(const AccessibilityPermissionsMonitor&) = delete;
    AccessibilityPermissionsMonitor& operator=(const AccessibilityPermissionsMonitor&) = delete;

    bool hasPermissions() const override;
    void startMonitoring();
    void stopMonitoring();
    void checkPermissionsAsync();

    static constexpr double checkInterval = 30.0;
    static constexpr double breakerPause = 60.0;
    static constexpr int breakerThreshold = 3;

private:
    struct State;
    bool isCircuitBreakerOpen() const;
    bool performCheck();
    void updatePermissionStatus(bool granted);

    Dependencies deps_;
    std::shared_ptr<SerialQueue> serialQueue_;
    std::shared_ptr<State> state_;
    TaskHandlePtr monitoringTimer_;
    ObserverToken wakeObserver_;
};

} // namespace vextil
