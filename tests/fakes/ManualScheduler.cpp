/*
 * Runs posted tasks on a virtual clock, from one queue ordered by due time and then by a rising
 * sequence number. Posting goes through schedule(), while runUntilIdle(), advance() and runAll()
 * loop over runNext() with different time bounds. Nothing locks the queue or the clock, so posting
 * and running belong on one thread.
 */
#include "fakes/ManualScheduler.h"

#include <atomic>

namespace vextil::fakes {

struct ManualScheduler::Entry final : TaskHandle {
    Task task;
    Seconds repeat{0};
    std::atomic<bool> cancelled{false};
    // Only marks the entry; runNext() drops it when its turn comes.
    void cancel() override { cancelled = true; }
};

namespace {
// Serial queues run their work inline: in tests a queue is just ordering.
class InlineSerialQueue final : public SerialQueue {
public:
    explicit InlineSerialQueue(ManualScheduler& s) : scheduler_(s) {}
    void async(Task task) override { scheduler_.postBackground(Priority::Utility, std::move(task)); }
    void sync(const Task& task) override { task(); }

private:
    ManualScheduler& scheduler_;
};
} // namespace

ManualScheduler::ManualScheduler(Seconds startWallTime) : wallStart_(startWallTime) {}

TaskHandlePtr ManualScheduler::schedule(Seconds due, Task task, Seconds repeat) {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    entry->repeat = repeat;
    queue_.emplace(std::make_pair(due.count(), sequence_++), entry);
    return entry;
}

void ManualScheduler::postMain(Task task) { schedule(now_, std::move(task), Seconds(0)); }

TaskHandlePtr ManualScheduler::postMainAfter(Seconds delay, Task task) {
    return schedule(now_ + delay, std::move(task), Seconds(0));
}

TaskHandlePtr ManualScheduler::repeatMain(Seconds interval, Task task) {
    return schedule(now_ + interval, std::move(task), interval);
}

void ManualScheduler::postBackground(Priority, Task task) { schedule(now_, std::move(task), Seconds(0)); }

TaskHandlePtr ManualScheduler::postBackgroundAfter(Priority, Seconds delay, Task task) {
    return schedule(now_ + delay, std::move(task), Seconds(0));
}

std::shared_ptr<SerialQueue> ManualScheduler::makeSerialQueue(const std::string&) {
    return std::make_shared<InlineSerialQueue>(*this);
}

bool ManualScheduler::runNext(Seconds until) {
    while (!queue_.empty()) {
        auto it = queue_.begin();
        if (it->first.first > until.count()) return false;
        auto entry = it->second;
        Seconds due(it->first.first);
        queue_.erase(it);
        if (entry->cancelled) continue;
        if (due > now_) now_ = due;
        // Queued again before the task runs, so that a repeating task can still cancel itself
        // through its handle. An interval of 30 started at 0 falls due at 30, 60 and 90.
        if (entry->repeat > Seconds(0)) queue_.emplace(std::make_pair((now_ + entry->repeat).count(), sequence_++), entry);
        entry->task();
        return true;
    }
    return false;
}

void ManualScheduler::runUntilIdle() {
    while (runNext(now_)) {}
}

void ManualScheduler::advance(Seconds span) {
    Seconds target = now_ + span;
    while (runNext(target)) {}
    // The last task may have been due before the target, or none at all, yet the whole span has to
    // pass.
    now_ = target;
}

// Unlike advance(), leaves the clock at the last task run.
void ManualScheduler::runAll(Seconds limit) {
    Seconds end = now_ + limit;
    while (runNext(end)) {}
}

size_t ManualScheduler::pendingCount() const {
    size_t n = 0;
    for (auto& [key, e] : queue_) n += !e->cancelled;
    return n;
}

} // namespace vextil::fakes
