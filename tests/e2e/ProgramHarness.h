#pragma once
// The real program on the test's X server, started as a session starts it:
// its own XDG folders, its own session bus (so its accessibility bus is its
// own too), a text window with the focus, keys typed on the Xvfb keyboard.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

inline constexpr const char* servicesStarted = "vextil: keyboard services started";

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ProgramHarness : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("vextil-program-e2e-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        bus = std::make_unique<SessionBus>(home / "runtime");
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon gave no address";
        // Whatever an earlier case left: English, no Caps Lock.
        auto sources = XkbInputSources::create(display());
        ASSERT_TRUE(sources && sources->select("com.apple.keylayout.US"));
        sources->setCapsLock(false);
        keyboard = std::make_unique<UserKeyboard>(display());
        ASSERT_TRUE(keyboard->ok());
        ASSERT_TRUE(waitUntil([&] { return keyboard->group() == 0; }));

        windowFile = home / "window.txt";
        window = ChildProcess(windowCommand(windowFile), withSession({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(windowFile.string() + ".ready"); },
                              std::chrono::milliseconds(10000)))
            << "the text window did not get the focus";
    }
    void TearDown() override {
        program = ChildProcess();
        window = ChildProcess();
        bus.reset();
        std::filesystem::remove_all(home);
    }

    // The text window the user types into: a Qt one unless a case says otherwise.
    virtual std::vector<std::string> windowCommand(const std::filesystem::path& file) const {
        return {VEXTIL_E2E_TEXT_WINDOW, file.string()};
    }

    // The program under test: this build's unless a case says otherwise.
    virtual std::string programBinary() const { return VEXTIL_APP_BINARY; }

    // The test's display, bus and folders; no test-harness variable (a bare
    // name unsets it), no Wayland.
    std::vector<std::string> withSession(std::vector<std::string> extra) const {
        std::vector<std::string> env = {"DISPLAY=" + display(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                        "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "QT_QPA_PLATFORM=xcb",
                                        "XDG_SESSION_TYPE=x11", "WAYLAND_DISPLAY", "VEXTIL_TESTING"};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    void startProgram(std::vector<std::string> extra = {}) {
        for (const char* dir : {"config", "data", "state", "cache"}) {
            std::string name = dir;
            for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            extra.push_back("XDG_" + name + "_HOME=" + (home / dir).string());
        }
        program = ChildProcess({programBinary()}, withSession(extra), -1, (home / "output.txt").string());
    }
    // The program with its keyboard services running.
    void startKeyboardServices(std::vector<std::string> extra = {}) {
        startProgram(std::move(extra));
        ASSERT_TRUE(waitUntil(
            [&] { return output().find(servicesStarted) != std::string::npos || !program.running(); },
            std::chrono::milliseconds(30000)));
        ASSERT_NE(output().find(servicesStarted), std::string::npos) << output();
    }
    void expectCleanEndOnSigterm() {
        int status = program.terminate(10000);
        ASSERT_NE(status, -1) << "no end within 10 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string output() const { return readFile(home / "output.txt"); }
    std::string shown() const { return readFile(windowFile); }

    std::filesystem::path home;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<UserKeyboard> keyboard;
    std::filesystem::path windowFile;
    ChildProcess window;
    ChildProcess program;
};

} // namespace vextil::e2e
