#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/Scheduler.h"

namespace vextil::e2e {

// A scheduler over the Qt event loop of the test process.
class LoopScheduler final : public Scheduler {
public:
    void postMain(Task task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
    TaskHandlePtr postMainAfter(Seconds delay, Task task) override {
        auto handle = std::make_shared<Handle>();
        postMain([handle, delay, task = std::move(task)]() mutable {
            QTimer::singleShot(static_cast<int>(delay.count() * 1000), QCoreApplication::instance(),
                               [handle, task = std::move(task)] {
                                   if (!handle->cancelled) task();
                               });
        });
        return handle;
    }
    TaskHandlePtr repeatMain(Seconds interval, Task task) override {
        auto handle = std::make_shared<Handle>();
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [handle, timer, task = std::move(task)] {
            if (handle->cancelled) {
                timer->deleteLater();
                return;
            }
            task();
        });
        timer->start(static_cast<int>(interval.count() * 1000));
        return handle;
    }
    void postBackground(Priority, Task task) override { QThreadPool::globalInstance()->start(std::move(task)); }
    TaskHandlePtr postBackgroundAfter(Priority p, Seconds delay, Task task) override {
        return postMainAfter(delay, [this, p, task = std::move(task)]() mutable { postBackground(p, std::move(task)); });
    }
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string&) override { return std::make_shared<Inline>(); }
    bool isMainThread() const override { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

private:
    struct Handle final : TaskHandle {
        std::atomic<bool> cancelled{false};
        void cancel() override { cancelled = true; }
    };
    struct Inline final : SerialQueue {
        std::mutex mutex;
        void async(Task task) override { std::lock_guard lock(mutex); task(); }
        void sync(const Task& task) override { std::lock_guard lock(mutex); task(); }
    };
};

// Runs the event loop until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A private X server (and, when asked, a private session bus with the
// accessibility bus) for the tests of one binary.
class XServer {
public:
    static XServer& instance();
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Starts a window manager so that windows get activated.
    bool startWindowManager();
    ~XServer();

private:
    XServer();
    std::string display_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> windowManager_;
};

// Path of this test binary, for helper modes run as child processes.
std::string selfPath();

// Starts this binary in a helper mode; the child says "ready" on stdout.
std::unique_ptr<QProcess> startHelper(const QStringList& arguments, int readyTimeoutMs = 10000);

} // namespace vextil::e2e
