#pragma once
#include <memory>

#include "core/Scheduler.h"

namespace vextil {

// The scheduler over the Qt event loop: main-thread work and timers on the
// thread that made it (the application's), background work on one thread pool
// per priority, so that slow utility work never holds up keystroke posting;
// serial queues are threads of their own. Delayed background work waits on a
// timer thread, not on a pool thread.
class QtScheduler final : public Scheduler {
public:
    // Made on the main thread, after the application object.
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void postMain(Task task) override;
    TaskHandlePtr postMainAfter(Seconds delay, Task task) override;
    TaskHandlePtr repeatMain(Seconds interval, Task task) override;
    void postBackground(Priority priority, Task task) override;
    TaskHandlePtr postBackgroundAfter(Priority priority, Seconds delay, Task task) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& name) override;
    bool isMainThread() const override;

    // At the end of the program: pending delayed background work is dropped,
    // running work is waited for, and later background work is refused, so
    // nothing runs on the services while they are taken apart.
    void stopBackgroundWork();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vextil
