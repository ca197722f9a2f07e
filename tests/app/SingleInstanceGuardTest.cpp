/*
 * Exercises a guard built on a named local socket: the first holder of a name is primary, and a
 * later one finds it and asks it to show its settings. The later start runs on a worker thread
 * while the test thread keeps pumping events, because the running guard needs its event loop
 * turning to answer. The socket name comes from a folder owned by the fixture, so tests do not
 * meet each other's sockets.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <memory>
#include <tuple>

#include "fakes/TempDir.h"
#include "WidgetTestSupport.h"
#include "app/SingleInstanceGuard.h"

namespace vextil {
namespace {

struct SingleInstanceGuardTest : ::testing::Test {
    void SetUp() override { widgettest::widgetTestApplication(); }
    QString name() const { return QString::fromStdString((dir.path() / "vextil-_1.socket").string()); }

    // A later start runs in its own process; here its own thread, while this
    // one serves the running program's event loop.
    template <class F>
    auto fromAnotherStart(F f) {
        // The worker writes through a reference into this local, so the result type must be
        // default constructible.
        decltype(f()) answer{};
        std::unique_ptr<QThread> thread(QThread::create([&] { answer = f(); }));
        thread->start();
        QElapsedTimer timer;
        timer.start();
        while (!thread->isFinished() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Joining comes before the read: the worker may still be writing the answer until it ends.
        // The 5 second limit ends the pumping, not this wait.
        thread->wait();
        return answer;
    }

    vextil::testing::TempDir dir;
};

TEST_F(SingleInstanceGuardTest, ASecondStartFindsTheFirstAndHasItShowItsSettings) {
    SingleInstanceGuard running(name());
    ASSERT_TRUE(running.isPrimary());
    EXPECT_FALSE(running.anotherRuns());
    int shown = 0;
    running.setShowSettingsHandler([&] { ++shown; });

    const QString guardName = name();
    auto [primary, another, asked] = fromAnotherStart([guardName] {
        SingleInstanceGuard later(guardName);
        return std::tuple{later.isPrimary(), later.anotherRuns(), later.askRunningToShowSettings()};
    });
    EXPECT_FALSE(primary);
    EXPECT_TRUE(another);
    EXPECT_TRUE(asked);
    widgettest::processEvents();
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstanceGuardTest, OtherMessagesAreRefusedAndShowNothing) {
    SingleInstanceGuard running(name());
    int shown = 0;
    running.setShowSettingsHandler([&] { ++shown; });
    const QString guardName = name();
    // A bare socket stands in for the guard here, so the test can send a line of its own choice.
    // The failure texts differ from "?" and so show up in the comparison below.
    QByteArray reply = fromAnotherStart([guardName] {
        QLocalSocket socket;
        socket.connectToServer(guardName);
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        socket.write("quit\n");
        socket.waitForBytesWritten(2000);
        if (!socket.waitForReadyRead(2000)) return QByteArray("no answer");
        return socket.readLine().trimmed();
    });
    EXPECT_EQ(reply, QByteArray("?"));
    widgettest::processEvents();
    EXPECT_EQ(shown, 0);
}

TEST_F(SingleInstanceGuardTest, ASocketLeftByACrashedRunIsTakenOver) {
    // A plain file at the socket's path has nobody listening behind it, so it must not count as a
    // running program.
    QFile left(name());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    SingleInstanceGuard guard(name());
    EXPECT_TRUE(guard.isPrimary());
    EXPECT_FALSE(guard.anotherRuns());
}

TEST_F(SingleInstanceGuardTest, TheNameFollowsTheDisplayNotItsScreenInTheRuntimeFolder) {
    // The colon becomes an underscore and the screen number is dropped: ":1.0" and ":1" both end
    // in "_1", while ":2" gets another name.
    const QString name = SingleInstanceGuard::defaultName(QStringLiteral(":1.0"));
    EXPECT_TRUE(name.endsWith(QStringLiteral("/vextil-_1.socket"))) << name.toStdString();
    EXPECT_EQ(SingleInstanceGuard::defaultName(QStringLiteral(":1")), name);
    EXPECT_NE(SingleInstanceGuard::defaultName(QStringLiteral(":2")), name);
    EXPECT_FALSE(name.contains(QStringLiteral(":"))) << name.toStdString();
}

} // namespace
} // namespace vextil
