/*
 * Checks which application the X11 workspace reports as frontmost, how it announces a change, and
 * when the screen lock guard reports a lock. The fixture fills a temporary data folder, opens the
 * workspace and records the id of each announced application, while the test body runs the helper
 * windows as child processes and switches between them with xdotool. Focus changes happen in other
 * processes, so the workspace test polls with pumpUntil before it compares anything. The guard
 * test needs no waiting: it calls probe itself and takes the keyboard over a second X connection.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "PlatformE2ESupport.h"
#include "core/NotificationCenter.h"
#include "platform/x11/ScreenLockGuard.h"
#include "platform/x11/X11Workspace.h"

#include <X11/Xlib.h>

namespace vextil::e2e {
namespace {

// Two Qt clients under openbox: one known only by its window class, one
// with a desktop file in the user's data folder.
class X11WorkspaceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { XServer::instance().startWindowManager(); }

    void SetUp() override {
        ASSERT_TRUE(dataHome.isValid());
        auto applications = dataHome.filePath("applications").toStdString();
        std::filesystem::create_directories(applications);
        // The desktop entry, with the icon it points to, is written before XDG_DATA_HOME names the
        // folder and the workspace opens, so the entry is there whenever it is looked up.
        iconPath = dataHome.filePath("beta.png").toStdString();
        std::ofstream(iconPath) << "\x89PNG fake icon";
        std::ofstream(applications + "/org.vextil.E2eBeta.desktop")
            << "[Desktop Entry]\nType=Application\nName=Beta Editor\nName[ru]=Бета\nExec=beta\nIcon=" << iconPath
            << "\nStartupWMClass=vextil-e2e-beta\n";
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        // The entry has a plain and a Russian name; the test expects the plain one, which a
        // Russian locale would replace.
        qputenv("LANG", "C");
        workspace = X11Workspace::open(scheduler);
        ASSERT_NE(workspace, nullptr);
        token = workspace->notifications().observe(Workspace::didActivateApplication, Delivery::MainThread,
                                                   [&](const Notification& n) {
                                                       if (auto id = n.get<std::string>("bundleIdentifier"))
                                                           activations.push_back(*id);
                                                   });
    }
    void TearDown() override {
        // A test that stopped at an early assertion may have started one helper or none, hence the
        // null check.
        for (auto* client : {alpha.get(), beta.get()}) {
            if (!client) continue;
            client->write("quit\n");
            client->waitForFinished(3000);
        }
    }

    // No frontmost application gives an empty string, which equals neither helper's id, so a poll
    // simply goes on.
    std::string frontmostId() const {
        auto app = workspace->frontmostApplication();
        return app ? app->bundleIdentifier : std::string();
    }

    QTemporaryDir dataHome;
    std::string iconPath;
    LoopScheduler scheduler;
    std::unique_ptr<X11Workspace> workspace;
    ObserverToken token;
    std::vector<std::string> activations;
    std::unique_ptr<QProcess> alpha, beta;
};

// As a pager or task bar asks: the window manager may refuse a window that
// activates itself, or not focus a new one (focus stealing prevention).
std::string activeWindowName() {
    QProcess xdotool;
    xdotool.start("xdotool", {"getactivewindow", "getwindowname"});
    xdotool.waitForFinished(3000);
    return xdotool.readAllStandardOutput().trimmed().toStdString();
}

// The --sync search blocks until a window with that name exists, so a helper that has only just
// started can be activated too.
void activate(const std::string& helperName) {
    QProcess::execute("xdotool", {"search", "--sync", "--name", QString::fromStdString(helperName + " window"),
                                  "windowactivate"});
}

TEST_F(X11WorkspaceTest, ReportsEachClientsIdNameAndTheChangeBetweenThem) {
    alpha = startHelper({"--helper-window", "vextil-e2e-alpha"});
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return frontmostId() == "vextil-e2e-alpha"; })) << frontmostId();
    auto first = workspace->frontmostApplication();
    EXPECT_FALSE(first->name.empty());
    EXPECT_GT(first->processId, 0);

    beta = startHelper({"--helper-window", "vextil-e2e-beta"});
    ASSERT_NE(beta, nullptr);
    activate("vextil-e2e-beta");
    // The window class is vextil-e2e-beta, but the desktop entry claims it through StartupWMClass,
    // so the id is the entry's file name without its suffix. Alpha has no entry and keeps its
    // class as id.
    ASSERT_TRUE(pumpUntil([&] { return frontmostId() == "org.vextil.E2eBeta"; })) << frontmostId();
    auto second = workspace->frontmostApplication();
    EXPECT_EQ(second->name, "Beta Editor");
    EXPECT_NE(second->processId, first->processId);
    EXPECT_EQ(workspace->iconData(*second, 48), "\x89PNG fake icon");

    activate("vextil-e2e-alpha");
    ASSERT_TRUE(pumpUntil([&] { return frontmostId() == "vextil-e2e-alpha"; }))
        << frontmostId() << "; the window manager names as active: " << activeWindowName();
    // Announcements may arrive later than the frontmost application changes, so they get their own
    // wait. At least three entries are also needed for the step back from the end below; earlier
    // extras are ignored.
    ASSERT_TRUE(pumpUntil([&] { return activations.size() >= 3; }));
    std::vector<std::string> lastThree(activations.end() - 3, activations.end());
    EXPECT_EQ(lastThree, (std::vector<std::string>{"vextil-e2e-alpha", "org.vextil.E2eBeta", "vextil-e2e-alpha"}));
}

TEST(ScreenLockGuardTest, ForeignKeyboardGrabHeldForAWhileCountsAsLocked) {
    LoopScheduler scheduler;
    std::vector<bool> changes;
    auto guard = ScreenLockGuard::open(scheduler, [&](bool locked) { changes.push_back(locked); });
    ASSERT_NE(guard, nullptr);
    guard->probe();
    EXPECT_FALSE(guard->isLocked());

    // A locker: another client takes the keyboard.
    Display* locker = XOpenDisplay(nullptr);
    ASSERT_NE(locker, nullptr);
    ASSERT_EQ(XGrabKeyboard(locker, DefaultRootWindow(locker), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(locker, False);
    guard->probe();
    EXPECT_FALSE(guard->isLocked()) << "a short grab (a menu, a hotkey) is no locker";
    // Starts at 1 because the probe above already saw the grab: with a limit of 3, this loop would
    // add two.
    for (int i = 1; i < ScreenLockGuard::grabbedProbesForLock; ++i) guard->probe();
    EXPECT_TRUE(guard->isLocked());

    XUngrabKeyboard(locker, CurrentTime);
    // The ungrab request has no reply and may still sit in this connection's buffer; without the
    // sync the guard could probe before the server has released the keyboard.
    XSync(locker, False);
    guard->probe();
    EXPECT_FALSE(guard->isLocked());
    // Only transitions are reported: the first free probe and the single grabbed one leave no
    // entry.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    XCloseDisplay(locker);
}

} // namespace
} // namespace vextil::e2e
