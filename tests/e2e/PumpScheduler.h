#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/Scheduler.h"

namespace vextil::e2e {

// A real-time scheduler whose main thread is the test's: main tasks run when
// the test calls pump(); background work runs on threads of its own.
class PumpScheduler final : public Scheduler {
public:
    PumpScheduler();
    ~PumpScheduler() override;

    void postMain(Task task) override;
    TaskHandlePtr postMainAfter(Seconds delay, Task task) override;
    TaskHandlePtr repeatMain(Seconds interval, Task task) override;
    void postBackground(Priority priority, Task task) override;
    TaskHandlePtr postBackgroundAfter(Priority priority, Seconds delay, Task task) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& name) override;
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

    // Runs the main tasks that are due.
    void pump();

private:
    struct Timed;
    using Clock = std::chrono::steady_clock;
    TaskHandlePtr addTimed(Seconds delay, Task task, Seconds repeat, bool background);

    std::thread::id mainThread_;
    std::mutex mutex_;
    std::deque<Task> ready_;
    std::multimap<Clock::time_point, std::shared_ptr<Timed>> timed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil::e2e
