/*
 * Exercises the Qt scheduler with real threads and a real event loop. Main-thread work needs that
 * loop, so the first test queues everything, starts the loop and lets the last step end it. Serial
 * queues and background work run on their own threads, so the other tests do without the loop and
 * rely on sync, release or stopBackgroundWork to wait. Values shared with those threads are atomic
 * or guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "QtTestApplication.h"
#include "platform/qt/QtScheduler.h"

using namespace vextil;
using namespace std::chrono_literals;

namespace {

// Each step posts the next, so the run checks ordering and thread affinity,
// not timing; the event loop ends as soon as the last step has run.
TEST(QtScheduler, RunsMainBackgroundDelayedAndSerialWorkWhereItBelongs) {
    auto& app = qtTestApplication();
    QtScheduler scheduler;
    std::mutex mutex;
    std::vector<std::string> log;
    // Called from the serial queue's thread as well as the main thread, hence the lock.
    auto note = [&](std::string s) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(s));
    };
    std::atomic<bool> backgroundOffMain{false}, delayedOffMain{false}, delayedBackToMain{false};
    std::atomic<int> repeats{0};
    TaskHandlePtr repeating;

    // Both are cancelled before the loop starts; their notes must be missing from the final log.
    auto cancelled = scheduler.postMainAfter(0.01s, [&] { note("cancelled main"); });
    cancelled->cancel();
    auto cancelledBackground = scheduler.postBackgroundAfter(Priority::Utility, 0.01s, [&] { note("cancelled bg"); });
    cancelledBackground->cancel();

    auto queue = scheduler.makeSerialQueue("test.serial");
    for (int i = 0; i < 3; ++i) queue->async([&, i] { note("serial " + std::to_string(i)); });
    queue->sync([&] { note("serial sync"); });  // waits for the three before it

    // Main work waits for the event loop, so these two notes come after all serial ones, which
    // were finished by the sync above.
    scheduler.postMain([&] { note("main 1"); });
    scheduler.postMain([&] { note("main 2"); });
    scheduler.postBackground(Priority::UserInteractive, [&] {
        backgroundOffMain = !scheduler.isMainThread();
        scheduler.postBackgroundAfter(Priority::Background, 0.02s, [&] {
            delayedOffMain = !scheduler.isMainThread();
            scheduler.postMainAfter(0.01s, [&] {
                delayedBackToMain = scheduler.isMainThread();
                // The handle is kept outside the callback so that the callback can cancel its own
                // repetition. Assignment and use both happen on the main thread.
                repeating = scheduler.repeatMain(0.005s, [&] {
                    if (++repeats == 3) {
                        repeating->cancel();
                        // 30 ms is six periods of 5 ms, so a repeat that survived the cancel would
                        // push the count past 3.
                        scheduler.postMainAfter(0.03s, [&] { app.quit(); });  // room for a stray repeat
                    }
                });
            });
        });
    });
    // If a step never runs, the loop still ends after 5 s and the expectations fail instead of the
    // test hanging.
    QTimer::singleShot(5000, &app, [&] { app.quit(); });  // a safety net only
    app.exec();

    EXPECT_TRUE(scheduler.isMainThread());
    EXPECT_TRUE(backgroundOffMain);
    EXPECT_TRUE(delayedOffMain);
    EXPECT_TRUE(delayedBackToMain);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"serial 0", "serial 1", "serial 2", "serial sync", "main 1", "main 2"}));
}

TEST(QtScheduler, SerialQueueSyncFromItsOwnThreadRunsInline) {
    qtTestApplication();
    QtScheduler scheduler;
    auto queue = scheduler.makeSerialQueue("test.nested");
    bool inner = false;
    // The inner sync is called on the queue's own thread. Waiting there for its turn would
    // deadlock, so it has to run at once.
    queue->sync([&] { queue->sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(QtScheduler, SerialQueueFinishesQueuedWorkWhenReleased) {
    qtTestApplication();
    QtScheduler scheduler;
    std::atomic<int> ran{0};
    {
        auto queue = scheduler.makeSerialQueue("test.drain");
        for (int i = 0; i < 5; ++i) queue->async([&] { ++ran; });
    }
    // Read right after the queue is released, with no other waiting, so the release itself must
    // wait for all five tasks.
    EXPECT_EQ(ran, 5);
}

} // namespace

namespace {

// At the end of the program nothing may run on services being taken apart.
TEST(QtScheduler, StoppingBackgroundWorkWaitsForRunningWorkAndRefusesTheRest) {
    qtTestApplication();
    QtScheduler scheduler;
    std::atomic<bool> started{false}, finished{false}, ranLater{false}, delayedRan{false};
    // The test spins until started is set before it stops the scheduler, so the stop meets work
    // that is running and not merely queued.
    scheduler.postBackground(Priority::Utility, [&] {
        started = true;
        std::this_thread::sleep_for(50ms);  // work that is under way when the program ends
        finished = true;
    });
    scheduler.postBackgroundAfter(Priority::Utility, 0.05s, [&] { delayedRan = true; });
    while (!started) std::this_thread::yield();
    scheduler.stopBackgroundWork();
    EXPECT_TRUE(finished) << "running work is waited for";
    scheduler.postBackground(Priority::UserInteractive, [&] { ranLater = true; });
    scheduler.postBackgroundAfter(Priority::Utility, 0s, [&] { ranLater = true; });
    // Without this second wait, a task wrongly accepted might simply not have run yet, and the
    // check below would pass by luck.
    scheduler.stopBackgroundWork();  // would wait for anything accepted
    EXPECT_FALSE(ranLater);
    EXPECT_FALSE(delayedRan) << "pending delayed work is dropped";
}

} // namespace
