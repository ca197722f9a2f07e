#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <filesystem>
#include <set>
#include <string>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformE2ESupport.h"
#include "platform/x11/AtspiAccessibility.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;

// The descriptors the main thread's GLib loop (Qt's) waits on; main thread only.
std::set<int>* polledByMainLoop = nullptr;

gint recordingPoll(GPollFD* fds, guint count, gint timeout) {
    if (polledByMainLoop)
        for (guint i = 0; i < count; ++i) polledByMainLoop->insert(fds[i].fd);
    return g_poll(fds, count, timeout);
}

bool isSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A GTK 3 text view, whose toolkit gives the accessibility client a
// connection of its own to the application.
class GtkAccessibilityTest : public testing::Test {
protected:
    static void SetUpTestSuite() { XServer::instance().startWindowManager(); }

    void SetUp() override {
        file = fs::temp_directory_path() / ("vextil-gtk-a11y-" + std::to_string(getpid()) + ".txt");
        fs::remove(file.string() + ".ready");
        window = std::make_unique<QProcess>();
        window->setProcessChannelMode(QProcess::ForwardedChannels);
        window->start("/usr/bin/python3", {VEXTIL_SOURCE_DIR "/tests/e2e/gtk_text_window.py",
                                           QString::fromStdString(file.string())});
        ASSERT_TRUE(window->waitForStarted(5000));
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(file.string() + ".ready"); }, 10000))
            << "the GTK window did not get the focus";
        g_main_context_set_poll_func(g_main_context_default(), recordingPoll);
        polledByMainLoop = &polled;
    }
    void TearDown() override {
        polledByMainLoop = nullptr;
        g_main_context_set_poll_func(g_main_context_default(), nullptr);
        accessibility.reset();
        if (window) {
            window->terminate();
            window->waitForFinished(3000);
        }
        fs::remove(file);
        fs::remove(file.string() + ".ready");
    }

    std::set<int> polled;
    LoopScheduler scheduler;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<QProcess> window;
    fs::path file;
};

// Served from the main loop, the application's connection had its replies
// taken by the main thread while the accessibility thread waited for them, and
// libatspi ran on both threads at once.
TEST_F(GtkAccessibilityTest, NoAccessibilityConnectionIsServedByTheMainLoop) {
    pumpUntil([] { return false; }, 200);
    const std::set<int> before = polled;

    accessibility = AtspiAccessibility::start(scheduler);
    ASSERT_TRUE(accessibility->isTrusted(false)) << "no accessibility bus in this session";
    QProcess::execute("xdotool", {"type", "--delay", "20", "hello"});
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hello";
    }, 10000)) << "the GTK text view was not followed";
    auto fresh = accessibility->focusedElement(Seconds(2));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->role, "AXTextArea");
    EXPECT_EQ(fresh->value, "hello");
    pumpUntil([] { return false; }, 300);

    for (int fd : polled)
        EXPECT_FALSE(!before.count(fd) && isSocket(fd)) << "the main loop waits on socket " << fd;
}

} // namespace
} // namespace vextil::e2e
