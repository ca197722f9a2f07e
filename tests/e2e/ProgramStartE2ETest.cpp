// How the real program starts on desktops that are not ready for it: an
// accessibility bus that comes up after the program (a slow login, or
// accessibility switched on later), a desktop without a tray, and a second
// start from the launcher while it runs.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "E2EEnvironment.h"
#include "E2EWait.h"
#include "SessionBus.h"
#include "platform/x11/XkbInputSources.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* servicesStarted = "vextil: keyboard services started";
constexpr const char* accessibilityBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first line a shell command prints on the test's display.
std::string firstLineOf(const std::string& command) {
    std::string withDisplay = "DISPLAY=" + display() + " " + command + " 2>/dev/null";
    FILE* pipe = popen(withDisplay.c_str(), "r");
    if (!pipe) return {};
    char line[256] = {};
    bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string out = read ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

pid_t activeWindowPid() {
    std::string pid = firstLineOf("xdotool getactivewindow getwindowpid");
    return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
}

// How many shown windows have exactly this title.
int shownWindowsTitled(const std::string& title) {
    std::string command = "DISPLAY=" + display() + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    int count = 0;
    char line[64];
    while (fgets(line, sizeof line, pipe)) ++count;
    pclose(pipe);
    return count;
}

class ProgramStartE2E : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("vextil-start-e2e-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        bus = std::make_unique<SessionBus>(home / "runtime");
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon gave no address";
        auto sources = XkbInputSources::create(display());
        ASSERT_TRUE(sources && sources->select("com.apple.keylayout.US"));
        sources->setCapsLock(false);
        keyboard = std::make_unique<UserKeyboard>(display());
        ASSERT_TRUE(keyboard->ok());
        ASSERT_TRUE(waitUntil([&] { return keyboard->group() == 0; }));
    }
    void TearDown() override {
        second = ChildProcess();
        program = ChildProcess();
        window = ChildProcess();
        accessibilityBus.reset();
        bus.reset();
        fs::remove_all(home);
    }

    // The test's display, bus and folders; no test-harness variable, no Wayland.
    std::vector<std::string> withSession(std::vector<std::string> extra) const {
        std::vector<std::string> env = {"DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                        "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "QT_QPA_PLATFORM=xcb",
                                        "XDG_SESSION_TYPE=x11", "WAYLAND_DISPLAY", "VEXTIL_TESTING"};
        for (const char* dir : {"config", "data", "state", "cache"}) {
            std::string name = dir;
            for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            env.push_back("XDG_" + name + "_HOME=" + (home / dir).string());
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    ChildProcess startProgram(const std::string& outputName, std::vector<std::string> extra = {}) {
        return ChildProcess({VEXTIL_APP_BINARY}, withSession(std::move(extra)), -1, (home / outputName).string());
    }
    void startTextWindow(std::vector<std::string> extra = {}) {
        extra.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        window = ChildProcess({VEXTIL_E2E_TEXT_WINDOW, windowFile().string()}, withSession(extra));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(windowFile().string() + ".ready"); }, 10000ms))
            << "the text window did not get the focus";
    }
    void expectCleanEndOnSigterm() {
        int status = program.terminate(10000);
        ASSERT_NE(status, -1) << "no end within 10 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    fs::path windowFile() const { return home / "window.txt"; }
    std::string output(const std::string& name = "output.txt") const { return readFile(home / name); }
    std::string shown() const { return readFile(windowFile()); }

    fs::path home;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<SessionBus> accessibilityBus;
    std::unique_ptr<UserKeyboard> keyboard;
    ChildProcess window;
    ChildProcess program;
    ChildProcess second;
};

TEST_F(ProgramStartE2E, AnAccessibilityBusThatComesUpLaterStartsTheKeyboardServicesWithoutARestart) {
    const fs::path busPath = home / "a11y-bus";
    const std::string busAddress = "AT_SPI_BUS_ADDRESS=unix:path=" + busPath.string();
    program = startProgram("output.txt", {busAddress});
    ASSERT_TRUE(waitUntil([&] { return output().find("AXIsProcessTrusted") != std::string::npos || !program.running(); },
                          30000ms));
    ASSERT_NE(output().find("AXIsProcessTrusted = false"), std::string::npos) << output();
    // Two polls later: still waiting, and its missing bus was said once, not at every poll.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(output().find(servicesStarted), std::string::npos);
    const std::string said = output();
    const std::string warning = "Couldn't connect to accessibility bus";
    EXPECT_EQ(said.find(warning, said.find(warning) + 1), std::string::npos) << said;

    // The bus comes up, and with it an application that speaks on it.
    accessibilityBus = std::make_unique<SessionBus>(
        home / "runtime",
        std::vector<std::string>{"--config-file=" + std::string(accessibilityBusConfig),
                                 "--address=unix:path=" + busPath.string()},
        std::vector<std::string>{busAddress, "DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address()});
    ASSERT_FALSE(accessibilityBus->address().empty()) << "the accessibility bus did not start";
    ASSERT_NO_FATAL_FAILURE(startTextWindow({busAddress}));

    // The next permission poll finds it; the program starts on its own.
    ASSERT_TRUE(waitUntil([&] { return output().find(servicesStarted) != std::string::npos || !program.running(); },
                          20000ms))
        << output();
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 1);

    expectCleanEndOnSigterm();
    for (const char* typed : {"ghbdtn", "привет"}) EXPECT_EQ(output().find(typed), std::string::npos) << output();
}

// A bare window manager: no panel, so no tray for the menu.
class ProgramStartWithoutTrayE2E : public ProgramStartE2E {
protected:
    void SetUp() override {
        session().stopTrayHost();
        ProgramStartE2E::SetUp();
    }
    void TearDown() override {
        ProgramStartE2E::TearDown();
        EXPECT_TRUE(session().startTrayHost()) << "the tray did not come back for the next cases";
    }
};

TEST_F(ProgramStartWithoutTrayE2E, OpensTheSettingsWindowAndASecondStartShowsItInsteadOfRunningTwice) {
    ASSERT_NO_FATAL_FAILURE(startTextWindow());
    program = startProgram("output.txt");
    ASSERT_TRUE(waitUntil([&] { return shownWindowsTitled("Настройки") == 1 || !program.running(); }, 30000ms))
        << "no settings window\n" << output();
    ASSERT_TRUE(waitUntil([&] { return output().find(servicesStarted) != std::string::npos; }, 30000ms)) << output();

    // The user goes back to the text and later starts the program again.
    ASSERT_EQ(std::system(("DISPLAY=" + display() +
                           " xdotool search --name 'Vextil test window' windowactivate --sync >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(waitUntil([&] { return activeWindowPid() == window.pid(); }, 5000ms));
    second = startProgram("second.txt");
    const int status = second.waitExit(15000);
    ASSERT_NE(status, -1) << "the second start keeps running\n" << output("second.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output("second.txt");
    EXPECT_NE(output("second.txt").find("already running"), std::string::npos) << output("second.txt");

    // The running program shows its one settings window in front.
    EXPECT_TRUE(waitUntil([&] { return activeWindowPid() == program.pid(); }, 5000ms)) << "settings not in front";
    EXPECT_EQ(shownWindowsTitled("Настройки"), 1);
    EXPECT_TRUE(program.running());

    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e
