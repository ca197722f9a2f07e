#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Clock.h"
#include "core/Scheduler.h"

namespace vextil::fakes {

// Virtual time for tests: nothing runs until the test advances the clock.
// Main-thread and background work share one timeline and run on the test's
// thread, in order of due time, then of posting.
class ManualScheduler final : public Scheduler, public Clock {
public:
    explicit ManualScheduler(Seconds startWallTime = Seconds(1.7e9));

    // Scheduler
    void postMain(Task task) override;
    TaskHandlePtr postMainAfter(Seconds delay, Task task) override;
    TaskHandlePtr repeatMain(Seconds interval, Task task) override;
    void postBackground(Priority priority, Task task) override;
    TaskHandlePtr postBackgroundAfter(Priority priority, Seconds delay, Task task) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& name) override;
    bool isMainThread() const override { return true; }

    // Clock
    Seconds monotonic() const override { return now_; }
    Seconds wallTime() const override { return wallStart_ + now_; }

    // Runs everything due now, including work that it posts for now.
    void runUntilIdle();
    // Moves time forward, running each task at its due time.
    void advance(Seconds span);
    // Advances until no task is left (bounded, for repeating timers).
    void runAll(Seconds limit = Seconds(3600));
    size_t pendingCount() const;

private:
    struct Entry;
    TaskHandlePtr schedule(Seconds due, Task task, Seconds repeat);
    bool runNext(Seconds until);

    Seconds now_{0};
    Seconds wallStart_;
    uint64_t sequence_ = 0;
    std::multimap<std::pair<double, uint64_t>, std::shared_ptr<Entry>> queue_;
};

} // namespace vextil::fakes
