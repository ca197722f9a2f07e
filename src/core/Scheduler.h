#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"

namespace vextil {

using Task = std::function<void()>;

// Handle of a delayed or repeating task; cancel() is safe from any thread and
// after the task ran. Dropping the handle does not cancel.
class TaskHandle {
public:
    virtual ~TaskHandle() = default;
    virtual void cancel() = 0;
};
using TaskHandlePtr = std::shared_ptr<TaskHandle>;

enum class Priority { UserInteractive, UserInitiated, Utility, Background };

// Work that runs one item at a time, in order.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(Task task) = 0;
    // Runs the task on the queue and waits for it.
    virtual void sync(const Task& task) = 0;
};

// Everything of consequence runs on the main thread; the rest goes to
// background work by priority or to serial queues.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void postMain(Task task) = 0;
    virtual TaskHandlePtr postMainAfter(Seconds delay, Task task) = 0;
    virtual TaskHandlePtr repeatMain(Seconds interval, Task task) = 0;
    virtual void postBackground(Priority priority, Task task) = 0;
    virtual TaskHandlePtr postBackgroundAfter(Priority priority, Seconds delay, Task task) = 0;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& name) = 0;
    virtual bool isMainThread() const = 0;
};

} // namespace vextil
