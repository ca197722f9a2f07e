// How the real program starts on desktops that are not ready for it: an
// accessibility bus that comes up after the program (a slow login, or
// accessibility switched on later), a desktop without a tray, and a second
// start from the launcher while it runs; and an X server that ends under it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "ProgramHarness.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* accessibilityBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";

// The lines a shell command prints on the test's display.
std::vector<std::string> linesOf(const std::string& command) {
    std::string withDisplay = "DISPLAY=" + display() + " " + command + " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* pipe = popen(withDisplay.c_str(), "r");
    if (!pipe) return lines;
    char line[256];
    while (fgets(line, sizeof line, pipe)) lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

pid_t activeWindowPid() {
    auto lines = linesOf("xdotool getactivewindow getwindowpid");
    return lines.empty() ? -1 : static_cast<pid_t>(std::atol(lines.front().c_str()));
}

int shownWindowsTitled(const std::string& title) {
    return static_cast<int>(linesOf("xdotool search --onlyvisible --name '^" + title + "$'").size());
}

using ProgramStartE2E = ProgramHarness;

// Each of the program's threads has its own connection, and each notices the
// server's end on its own: the program ends once, without a crash. (Two
// threads calling exit() at once crashed in about two ends of five.)
TEST_F(ProgramStartE2E, EndsWithoutACrashWhenItsXServerEnds) {
    for (int round = 0; round < 4; ++round) {
        XvfbSession server;
        ASSERT_TRUE(server.ok()) << server.error();
        ASSERT_NO_FATAL_FAILURE(startKeyboardServices({"DISPLAY=" + server.display()}));
        server.stopServer();
        int status = program.waitExit(15000);
        ASSERT_NE(status, -1) << "still running 15 s after its X server ended";
        EXPECT_TRUE(WIFEXITED(status)) << "round " << round << ": ended by signal " << WTERMSIG(status) << "\n"
                                       << output();
    }
}

TEST_F(ProgramStartE2E, AnAccessibilityBusThatComesUpLaterStartsTheKeyboardServicesWithoutARestart) {
    const fs::path busPath = home / "a11y-bus";
    const std::string busAddress = "AT_SPI_BUS_ADDRESS=unix:path=" + busPath.string();
    startProgram({busAddress});
    ASSERT_TRUE(waitUntil([&] { return output().find("AXIsProcessTrusted") != std::string::npos || !program.running(); },
                          30000ms));
    ASSERT_NE(output().find("AXIsProcessTrusted = false"), std::string::npos) << output();
    // Two polls later: still waiting, and its missing bus was said once, not at every poll.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(output().find(servicesStarted), std::string::npos);
    const std::string said = output();
    const std::string warning = "Couldn't connect to accessibility bus";
    EXPECT_EQ(said.find(warning, said.find(warning) + 1), std::string::npos) << said;

    // The bus comes up, and with it a text window that speaks on it.
    SessionBus accessibilityBus(
        home / "runtime",
        {"--config-file=" + std::string(accessibilityBusConfig), "--address=unix:path=" + busPath.string()},
        {busAddress, "DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address()});
    ASSERT_FALSE(accessibilityBus.address().empty()) << "the accessibility bus did not start";
    windowFile = home / "window-on-the-new-bus.txt";
    window = ChildProcess({VEXTIL_E2E_TEXT_WINDOW, windowFile.string()},
                          withSession({busAddress, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(windowFile.string() + ".ready"); }, 10000ms))
        << "the text window did not get the focus";

    // The next permission poll finds it; the program starts on its own.
    ASSERT_TRUE(waitUntil([&] { return output().find(servicesStarted) != std::string::npos || !program.running(); },
                          20000ms))
        << output();
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 1);

    expectCleanEndOnSigterm();
    window = ChildProcess();
    for (const char* typed : {"ghbdtn", "привет"}) EXPECT_EQ(output().find(typed), std::string::npos) << output();
}

// A bare window manager: no panel, so no tray for the menu.
class ProgramStartWithoutTrayE2E : public ProgramHarness {
protected:
    void SetUp() override {
        session().stopTrayHost();
        ProgramHarness::SetUp();
    }
    void TearDown() override {
        second = ChildProcess();
        ProgramHarness::TearDown();
        EXPECT_TRUE(session().startTrayHost()) << "the tray did not come back for the next cases";
    }
    ChildProcess second;
};

TEST_F(ProgramStartWithoutTrayE2E, OpensTheSettingsWindowAndASecondStartShowsItInsteadOfRunningTwice) {
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return shownWindowsTitled("Настройки") == 1 || !program.running(); }, 30000ms))
        << "no settings window\n" << output();
    ASSERT_TRUE(waitUntil([&] { return output().find(servicesStarted) != std::string::npos; }, 30000ms)) << output();

    // The user goes back to the text and later starts the program again.
    ASSERT_FALSE(linesOf("xdotool search --name 'Vextil test window' windowactivate --sync && echo done").empty());
    ASSERT_TRUE(waitUntil([&] { return activeWindowPid() == window.pid(); }, 5000ms));
    second = ChildProcess({VEXTIL_APP_BINARY}, withSession({}), -1, (home / "second.txt").string());
    const int status = second.waitExit(15000);
    ASSERT_NE(status, -1) << "the second start keeps running\n" << readFile(home / "second.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(home / "second.txt");
    EXPECT_NE(readFile(home / "second.txt").find("already running"), std::string::npos) << readFile(home / "second.txt");

    // The running program shows its one settings window in front.
    EXPECT_TRUE(waitUntil([&] { return activeWindowPid() == program.pid(); }, 5000ms)) << "settings not in front";
    EXPECT_EQ(shownWindowsTitled("Настройки"), 1);
    EXPECT_TRUE(program.running());

    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e
