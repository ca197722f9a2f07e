#include "platform/qt/QtScheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace vextil {
namespace {

int toMilliseconds(Seconds s) {
    double ms = std::ceil(s.count() * 1000.0);  // never early
    if (!(ms > 0)) return 0;
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

struct CancelFlag : TaskHandle {
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
};

// A repeating timer lives on the main thread; cancelling from elsewhere asks
// the main thread to delete it. The timer's own slot keeps the handle alive,
// so dropping the handle does not stop it.
struct RepeatHandle final : TaskHandle, std::enable_shared_from_this<RepeatHandle> {
    std::atomic<bool> cancelled{false};
    QObject* context = nullptr;  // the scheduler's, alive as long as it
    QPointer<QTimer> timer;      // main thread only

    void cancel() override {
        cancelled = true;
        if (QThread::currentThread() == context->thread()) {
            if (timer) timer->deleteLater();
            return;
        }
        QMetaObject::invokeMethod(context, [self = shared_from_this()] {
            if (self->timer) self->timer->deleteLater();
        }, Qt::QueuedConnection);
    }
};

struct SerialQueueState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    std::thread::id threadId;
};

// One thread that runs its tasks in order; on destruction it finishes what
// was queued.
class ThreadSerialQueue final : public SerialQueue {
public:
    explicit ThreadSerialQueue(const std::string& name) : state_(std::make_shared<SerialQueueState>()) {
        std::promise<void> started;
        auto ready = started.get_future();
        thread_ = std::thread([state = state_, name, &started] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            state->threadId = std::this_thread::get_id();
            started.set_value();
            run(*state);
        });
        ready.wait();
    }
    ~ThreadSerialQueue() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (std::this_thread::get_id() == state_->threadId) thread_.detach();
        else thread_.join();
    }
    void async(Task task) override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopping) return;
            state_->tasks.push_back(std::move(task));
        }
        state_->wake.notify_one();
    }
    void sync(const Task& task) override {
        if (std::this_thread::get_id() == state_->threadId) return task();  // already on the queue
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopping) return task();
            state_->tasks.push_back([&] {
                task();
                done.set_value();
            });
        }
        state_->wake.notify_one();
        finished.wait();
    }

private:
    static void run(SerialQueueState& s) {
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.stopping || !s.tasks.empty(); });
            if (s.tasks.empty()) return;  // stopping, and all work done
            Task task = std::move(s.tasks.front());
            s.tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::shared_ptr<SerialQueueState> state_;
    std::thread thread_;
};

// Holds delayed background work until it is due, then hands it to a pool.
class DelayLine {
public:
    using Clock = std::chrono::steady_clock;
    DelayLine() : thread_([this] { run(); }) {}
    ~DelayLine() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Drops everything not yet due.
    void clear() {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    void add(Clock::time_point due, Task fire) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace(due, std::move(fire));
        }
        wake_.notify_all();
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "vextil-timers");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto due = queue_.begin()->first;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            Task fire = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            lock.unlock();
            fire();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Task> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

constexpr QThread::Priority kThreadPriority[] = {QThread::HighestPriority, QThread::HighPriority,
                                                  QThread::LowPriority, QThread::LowestPriority};

} // namespace

struct QtScheduler::Impl {
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::array<std::unique_ptr<QThreadPool>, 4> pools;
    std::unique_ptr<DelayLine> delays;  // made after the pools, stopped before them
    std::atomic<bool> stopped{false};

    Impl() {
        for (size_t i = 0; i < pools.size(); ++i) {
            pools[i] = std::make_unique<QThreadPool>();
            pools[i]->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
            pools[i]->setThreadPriority(kThreadPriority[i]);
        }
        delays = std::make_unique<DelayLine>();
    }
    ~Impl() {
        stop();
        delays.reset();
    }
    void stop() {
        stopped = true;
        delays->clear();
        for (auto& pool : pools) pool->waitForDone();
    }
    QThreadPool& pool(Priority p) { return *pools[static_cast<size_t>(p)]; }
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {}
QtScheduler::~QtScheduler() = default;

bool QtScheduler::isMainThread() const { return QThread::currentThread() == impl_->context->thread(); }

void QtScheduler::postMain(Task task) {
    QMetaObject::invokeMethod(impl_->context.get(), std::move(task), Qt::QueuedConnection);
}

TaskHandlePtr QtScheduler::postMainAfter(Seconds delay, Task task) {
    auto handle = std::make_shared<CancelFlag>();
    QObject* ctx = impl_->context.get();
    auto arm = [ctx, ms = toMilliseconds(delay), handle, task = std::move(task)] {
        if (handle->cancelled) return;
        QTimer::singleShot(ms, Qt::PreciseTimer, ctx, [handle, task] {
            if (!handle->cancelled) task();
        });
    };
    // Timers start on the thread that owns them.
    if (isMainThread()) arm();
    else QMetaObject::invokeMethod(ctx, std::move(arm), Qt::QueuedConnection);
    return handle;
}

TaskHandlePtr QtScheduler::repeatMain(Seconds interval, Task task) {
    auto handle = std::make_shared<RepeatHandle>();
    QObject* ctx = impl_->context.get();
    handle->context = ctx;
    auto arm = [ctx, ms = toMilliseconds(interval), handle, task = std::move(task)] {
        if (handle->cancelled) return;
        auto* timer = new QTimer(ctx);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(ms);
        QObject::connect(timer, &QTimer::timeout, ctx, [handle, task] {
            if (!handle->cancelled) task();
        });
        handle->timer = timer;
        timer->start();
    };
    if (isMainThread()) arm();
    else QMetaObject::invokeMethod(ctx, std::move(arm), Qt::QueuedConnection);
    return handle;
}

void QtScheduler::postBackground(Priority priority, Task task) {
    if (impl_->stopped) return;
    impl_->pool(priority).start(std::move(task));
}

void QtScheduler::stopBackgroundWork() { impl_->stop(); }

TaskHandlePtr QtScheduler::postBackgroundAfter(Priority priority, Seconds delay, Task task) {
    auto handle = std::make_shared<CancelFlag>();
    if (impl_->stopped) return handle;
    QThreadPool* pool = &impl_->pool(priority);
    const std::atomic<bool>* stopped = &impl_->stopped;
    auto due = DelayLine::Clock::now() + std::chrono::duration_cast<DelayLine::Clock::duration>(delay);
    impl_->delays->add(due, [pool, stopped, handle, task = std::move(task)] {
        if (handle->cancelled || *stopped) return;
        pool->start([handle, task] {
            if (!handle->cancelled) task();
        });
    });
    return handle;
}

std::shared_ptr<SerialQueue> QtScheduler::makeSerialQueue(const std::string& name) {
    return std::make_shared<ThreadSerialQueue>(name);
}

} // namespace vextil
