/*
 * Lets tests wait for work that is split between Qt's event loop and the manual scheduler. Both
 * pump functions repeat step(), which runs Qt for about 2 ms and then the scheduler's due work,
 * until a condition or deadline is met.
 */
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace vextil::testsupport {

QCoreApplication& qtApplication() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "services_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

namespace {
void step(fakes::ManualScheduler& scheduler) {
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
    scheduler.runUntilIdle();
}
} // namespace

bool pumpUntil(fakes::ManualScheduler& scheduler, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    qtApplication();
    auto deadline = std::chrono::steady_clock::now() + limit;
    scheduler.runUntilIdle();
    while (!done()) {
        // Checked after done(), so a condition met in the last step still counts.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step(scheduler);
    }
    return true;
}

void pumpFor(fakes::ManualScheduler& scheduler, std::chrono::milliseconds span) {
    qtApplication();
    auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) step(scheduler);
}

} // namespace vextil::testsupport
