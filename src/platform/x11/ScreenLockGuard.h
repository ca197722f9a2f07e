#pragma once
#include <functional>
#include <memory>

#include "core/Scheduler.h"

namespace vextil {

// Tells when a screen locker is active: the screen saver extension says the
// saver is on, or another client has held the keyboard grab for a while (how
// lockers keep the keyboard to themselves). Polls on the main thread on its
// own X connection; readers get the cached answer.
class ScreenLockGuard {
public:
    using ChangeHandler = std::function<void(bool locked)>;
    // How often the state is probed, and how long a foreign grab must last.
    static constexpr double probeIntervalSeconds = 0.5;
    static constexpr int grabbedProbesForLock = 3;

    // nullptr when the display cannot be opened.
    static std::unique_ptr<ScreenLockGuard> open(Scheduler& scheduler, ChangeHandler onChange,
                                                 const char* displayName = nullptr);
    ~ScreenLockGuard();
    ScreenLockGuard(const ScreenLockGuard&) = delete;
    ScreenLockGuard& operator=(const ScreenLockGuard&) = delete;

    bool isLocked() const;
    // Probes now (also after a wake).
    void probe();

    // Our own active keyboard grabs are no locker: the backend brackets them.
    static void noteOwnKeyboardGrab(bool active);

private:
    struct Impl;
    explicit ScreenLockGuard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vextil
