/*
 * Keeps main-thread work in two stores under one mutex, a FIFO of ready tasks and a map of timed
 * ones ordered by due time, until the test calls pump(). Delayed background tasks wait in the same
 * map, so they too start only from a pump; postBackground() starts its thread at once.
 */
#include "PumpScheduler.h"

#include <atomic>

namespace vextil::e2e {

struct PumpScheduler::Timed final : TaskHandle {
    Task task;
    Seconds repeat{0};
    bool background = false;
    // Atomic because cancel() sets it without the scheduler's mutex; pump() drops the entry when
    // it comes due.
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
};

namespace {
class InlineSerialQueue final : public SerialQueue {
public:
    void async(Task task) override {
        std::lock_guard lock(mutex_);
        task();
    }
    void sync(const Task& task) override {
        std::lock_guard lock(mutex_);
        task();
    }

private:
    // Recursive, so a task may call async() or sync() on its own queue; the inner task then runs
    // at once, nested in the outer one.
    std::recursive_mutex mutex_;
};
} // namespace

PumpScheduler::PumpScheduler() : mainThread_(std::this_thread::get_id()) {}
PumpScheduler::~PumpScheduler() = default;

void PumpScheduler::postMain(Task task) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
}

TaskHandlePtr PumpScheduler::addTimed(Seconds delay, Task task, Seconds repeat, bool background) {
    auto t = std::make_shared<Timed>();
    t->task = std::move(task);
    t->repeat = repeat;
    t->background = background;
    std::lock_guard lock(mutex_);
    timed_.emplace(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay), t);
    return t;
}

TaskHandlePtr PumpScheduler::postMainAfter(Seconds delay, Task task) { return addTimed(delay, std::move(task), Seconds(0), false); }
TaskHandlePtr PumpScheduler::repeatMain(Seconds interval, Task task) { return addTimed(interval, std::move(task), interval, false); }

void PumpScheduler::postBackground(Priority, Task task) { std::thread(std::move(task)).detach(); }

TaskHandlePtr PumpScheduler::postBackgroundAfter(Priority, Seconds delay, Task task) {
    return addTimed(delay, std::move(task), Seconds(0), true);
}

std::shared_ptr<SerialQueue> PumpScheduler::makeSerialQueue(const std::string&) {
    return std::make_shared<InlineSerialQueue>();
}

void PumpScheduler::pump() {
    std::deque<Task> now;
    {
        std::lock_guard lock(mutex_);
        auto t = Clock::now();
        while (!timed_.empty() && timed_.begin()->first <= t) {
            auto entry = timed_.begin()->second;
            timed_.erase(timed_.begin());
            if (entry->cancelled) continue;
            if (entry->background) {
                std::thread(entry->task).detach();
                continue;
            }
            now.push_back(entry->task);
            // Counted from this pump, not from the missed due time: a 1 s repeat pumped 3.5 s late
            // runs once, then again 1 s later.
            if (entry->repeat.count() > 0)
                timed_.emplace(t + std::chrono::duration_cast<Clock::duration>(entry->repeat), entry);
        }
        while (!ready_.empty()) {
            now.push_back(std::move(ready_.front()));
            ready_.pop_front();
        }
    }
    // Run after the lock is released, since a task may post more work; that work waits for the
    // next pump.
    for (auto& task : now) task();
}

} // namespace vextil::e2e
