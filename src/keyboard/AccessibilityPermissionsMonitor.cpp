/*
 * Polls a permission and caches the answer for cheap reads. A timer tick or a wake notice starts a
 * check in the background, its result is applied on the serial queue, and a change is announced on
 * the main thread. The failure count and the pause deadline are touched only on that queue, which
 * is why they need no lock.
 */
#include "keyboard/AccessibilityPermissionsMonitor.h"

#include <atomic>

namespace vextil {

// Shared with the queued work so that a late check after destruction finds
// nothing to update.
struct AccessibilityPermissionsMonitor::State {
    // Read on the key path, so a plain atomic load rather than a hop onto the
    // queue; every write happens on the queue.
    std::atomic<bool> cachedPermissionStatus{false};
    int consecutiveFailures = 0;
    std::optional<double> circuitBreakerUntil;  // monotonic seconds
};

AccessibilityPermissionsMonitor::AccessibilityPermissionsMonitor(Dependencies deps)
    : deps_(deps), serialQueue_(deps.scheduler.makeSerialQueue("com.vextil.permissions")),
      state_(std::make_shared<State>()) {
    // The first check runs synchronously, so hasPermissions has a real answer as soon as the
    // object exists.
    state_->cachedPermissionStatus = performCheck();
}

AccessibilityPermissionsMonitor::~AccessibilityPermissionsMonitor() { stopMonitoring(); }

bool AccessibilityPermissionsMonitor::performCheck() {
    return deps_.underTestHarness || deps_.accessibility.isTrusted(false);
}

bool AccessibilityPermissionsMonitor::hasPermissions() const { return state_->cachedPermissionStatus; }

void AccessibilityPermissionsMonitor::startMonitoring() {
    // The timer doubles as the running flag: a second start does nothing until stopMonitoring
    // resets it.
    if (monitoringTimer_) return;
    checkPermissionsAsync();
    if (deps_.workspace)
        wakeObserver_ = deps_.workspace->notifications().observe(Workspace::didWake, Delivery::MainThread,
                                                                 [this](const Notification&) { checkPermissionsAsync(); });
    std::weak_ptr<State> weak = state_;
    monitoringTimer_ = deps_.scheduler.repeatMain(Seconds(checkInterval), [this, weak] {
        if (weak.lock()) checkPermissionsAsync();
    });
}

void AccessibilityPermissionsMonitor::stopMonitoring() {
    if (monitoringTimer_) monitoringTimer_->cancel();
    monitoringTimer_.reset();
    wakeObserver_.reset();
}

bool AccessibilityPermissionsMonitor::isCircuitBreakerOpen() const {
    bool open = false;
    double now = deps_.clock.monotonic().count();
    // Waits for the serial queue, so this and checkPermissionsAsync must not be called from work
    // already running on it.
    serialQueue_->sync([&] { open = state_->circuitBreakerUntil && now < *state_->circuitBreakerUntil; });
    return open;
}

void AccessibilityPermissionsMonitor::checkPermissionsAsync() {
    if (isCircuitBreakerOpen()) return;
    std::weak_ptr<State> weak = state_;
    deps_.scheduler.postBackground(Priority::Background, [this, weak] {
        if (!weak.lock()) return;
        bool granted = performCheck();
        serialQueue_->async([this, weak, granted] {
            if (weak.lock()) updatePermissionStatus(granted);
        });
    });
}

void AccessibilityPermissionsMonitor::updatePermissionStatus(bool granted) {
    bool previous = state_->cachedPermissionStatus;
    if (!granted) {
        // The count is not reset when the pause ends. Failures at 0, 30 and 60 s stop checks until
        // 120 s; if the next one fails too, the count is 4 and a new pause starts at once. One
        // success clears both.
        if (++state_->consecutiveFailures >= breakerThreshold)
            state_->circuitBreakerUntil = deps_.clock.monotonic().count() + breakerPause;
    } else {
        state_->consecutiveFailures = 0;
        state_->circuitBreakerUntil.reset();
    }
    state_->cachedPermissionStatus = granted;
    // Repeated equal answers end here, so observers hear only of changes.
    if (granted == previous) return;
    std::weak_ptr<State> weak = state_;
    NotificationCenter* center = &deps_.notifications;
    deps_.scheduler.postMain([weak, center, granted] {
        if (weak.lock()) center->post(accessibilityPermissionsDidChangeNotification, {{"hasPermissions", granted}});
    });
}

} // namespace vextil
