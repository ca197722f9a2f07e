// The real program on the test's X server, started as a session starts it:
// its own XDG folders, its own session bus (so its accessibility bus is its
// own too), a Qt text window with the focus. "ghbdtn " typed on the Xvfb
// keyboard becomes "привет " with the Russian layout active, nothing typed
// reaches the program's output, and SIGTERM ends it with status 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "ProgramHarness.h"
#include "core/KeyEvent.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/XkbInputSources.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int runCommand(const std::string& command) {
    std::string withDisplay = "DISPLAY=" + display() + " " + command + " >/dev/null 2>&1";
    return std::system(withDisplay.c_str());
}

// The process that owns the active window, by its _NET_WM_PID; -1 when unknown.
pid_t activeWindowPid() {
    std::string command = "DISPLAY=" + display() + " xdotool getactivewindow getwindowpid 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[32] = {};
    bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? static_cast<pid_t>(std::atoi(line)) : -1;
}

class ProgramE2E : public ProgramHarness {};

TEST_F(ProgramE2E, CorrectsAWordTypedInTheWrongLayoutAndEndsCleanlyOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    EXPECT_NE(output().find("DEBUG_TESTING: isTesting = false, AXIsProcessTrusted = true\n"), std::string::npos)
        << output();

    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 1) << "the Russian layout is active after the correction";

    int status = program.terminate(10000);
    ASSERT_NE(status, -1) << "no end within 10 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = output();
    for (const char* typed : {"ghbdtn", "привет"}) EXPECT_EQ(said.find(typed), std::string::npos) << said;
    // Its files went to the test's folders.
    EXPECT_TRUE(fs::exists(home / "config/Vextil/settings.json"));
    EXPECT_TRUE(fs::exists(home / "data/Vextil/user.txt"));
}

} // namespace
} // namespace vextil::e2e

namespace vextil::e2e {
namespace {

TEST_F(ProgramE2E, SurvivesTheTextWindowClosingAndCorrectsInTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    keyboard->type("ghbdtn ", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";

    // The window goes away; another one opens and takes the focus.
    window.terminate(5000);
    ASSERT_TRUE(program.running()) << "the program ended with the window";
    auto sources = XkbInputSources::create(display());
    ASSERT_TRUE(sources && sources->select("com.apple.keylayout.US"));
    ASSERT_TRUE(waitUntil([&] { return keyboard->group() == 0; }));
    windowFile = home / "second-window.txt";
    window = ChildProcess({VEXTIL_E2E_TEXT_WINDOW, windowFile.string()},
                          withSession({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(windowFile.string() + ".ready"); }, 10000ms))
        << "the second text window did not get the focus";
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";

    expectCleanEndOnSigterm();
}

TEST_F(ProgramE2E, WithoutTheAccessibilityBusNothingIsCorrectedAndSigtermStillEndsIt) {
    // The program's own accessibility bus cannot be reached: no permission.
    startProgram({"AT_SPI_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()});
    ASSERT_TRUE(waitUntil([&] { return output().find("AXIsProcessTrusted") != std::string::npos || !program.running(); },
                          30000ms));
    EXPECT_NE(output().find("DEBUG_TESTING: isTesting = false, AXIsProcessTrusted = false\n"), std::string::npos)
        << output();
    // The onboarding window comes to the front; the user goes back to the text.
    EXPECT_TRUE(waitUntil([&] { return activeWindowPid() == program.pid(); }, 5000ms)) << "no onboarding window";
    ASSERT_EQ(runCommand("xdotool search --name 'Vextil test window' windowactivate --sync"), 0);
    // Two permission polls later the keyboard is still left alone.
    std::this_thread::sleep_for(3500ms);
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "ghbdtn "; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 0);
    EXPECT_EQ(output().find(servicesStarted), std::string::npos);

    expectCleanEndOnSigterm();
}

// The window had the focus before the program started, so no focus event
// names the editor: the program finds it in the window, never asking itself.
TEST_F(ProgramE2E, ContinuesABulletedListOnReturnAndReplacesAnArrowOnSpace) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());

    keyboard->type("- milk", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk"; })) << "the window shows \"" << shown() << "\"";
    keyboard->type("\n", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n- "; }))
        << "the window shows \"" << shown() << "\"\n" << output();
    // An empty item ends the list: its marker goes, a plain new line comes.
    keyboard->type("\n", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n\n"; })) << "the window shows \"" << shown() << "\"";

    keyboard->type("a -> ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n\na \u2192 "; }))
        << "the window shows \"" << shown() << "\"";

    expectCleanEndOnSigterm();
    EXPECT_EQ(output().find("milk"), std::string::npos) << output();
}

// GTK editors drop their focus while another client grabs the keyboard, as
// the program does for Return, and take it back afterwards.
class ProgramE2EInGtk : public ProgramE2E {
protected:
    std::vector<std::string> windowCommand(const fs::path& file) const override {
        return {"/usr/bin/python3", VEXTIL_SOURCE_DIR "/tests/e2e/gtk_text_window.py", file.string()};
    }
    // Return as a user presses it: held for a moment, so that it is still
    // down when the program answers it.
    void pressReturn() {
        const unsigned returnKey = *X11KeyMap::xKeycode(36);
        keyboard->key(returnKey, true);
        std::this_thread::sleep_for(80ms);
        keyboard->key(returnKey, false);
    }
    // 40 ms a key; a Return comes a moment after the key before it, as a
    // user's does (the program's text read catches up meanwhile).
    void typeWithReturns(const std::string& keys) {
        for (char c : keys) {
            if (c == '\n') {
                std::this_thread::sleep_for(120ms);
                pressReturn();
            } else {
                keyboard->type(std::string(1, c));
            }
            std::this_thread::sleep_for(40ms);
        }
    }
};

TEST_F(ProgramE2EInGtk, CorrectsAWordTypedRightAfterAReturn) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    keyboard->type("hello", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "hello"; })) << "the window shows \"" << shown() << "\"";
    keyboard->type("\nghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "hello\nпривет "; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 1);
    expectCleanEndOnSigterm();
}

TEST_F(ProgramE2EInGtk, ContinuesAndEndsAList) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    keyboard->type("- milk", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk"; })) << "the window shows \"" << shown() << "\"\n" << output();
    typeWithReturns("\n");
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk\n- "; })) << "the window shows \"" << shown() << "\"\n" << output();
    keyboard->type("eggs", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk\n- eggs"; })) << "the window shows \"" << shown() << "\"\n" << output();
    typeWithReturns("\n");
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk\n- eggs\n- "; }))
        << "the window shows \"" << shown() << "\"\n" << output();
    typeWithReturns("\n");
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n- eggs\n\n"; }))
        << "the window shows \"" << shown() << "\"\n" << output();
    expectCleanEndOnSigterm();
}

// The program types the new line while the user's Return is still down.
TEST_F(ProgramE2EInGtk, ContinuesAListOnAReturnHeldAWhile) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    keyboard->type("- milk", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk"; })) << "the window shows \"" << shown() << "\"";
    constexpr int64_t returnKey = 36;
    keyboard->hold(*X11KeyMap::xKeycode(returnKey), 80ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n- "; })) << "the window shows \"" << shown() << "\"";
    keyboard->type("eggs", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "- milk\n- eggs"; })) << "the window shows \"" << shown() << "\"";
    expectCleanEndOnSigterm();
}

// Returns inside an item, each a while after the one before: every one
// continues the list, whatever GTK is still doing with the one before.
TEST_F(ProgramE2EInGtk, ContinuesAListOnEveryReturnInsideAnItem) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    constexpr int64_t leftArrow = 123;
    keyboard->type("- milk", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "- milk"; })) << "the window shows \"" << shown() << "\"";
    keyboard->chord(leftArrow, 0);
    keyboard->chord(leftArrow, 0);
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"\n", "- mi\n- lk"},
        {"\n", "- mi\n- \n- lk"},
        {"- k", "- mi\n- \n- - klk"},
        {"\n", "- mi\n- \n- - k\n- lk"},
        {"\n", "- mi\n- \n- - k\n- \n- lk"},
    };
    for (const auto& [keys, expected] : steps) {
        std::this_thread::sleep_for(300ms);
        typeWithReturns(keys);
        ASSERT_TRUE(waitUntil([&] { return shown() == expected; }, 3000ms))
            << "the window shows \"" << shown() << "\", not \"" << expected << "\"\n" << output();
    }
    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e

namespace vextil::e2e {
namespace {

// A Qt window with a menu bar in the Fusion style: a lone Alt that reaches it
// takes the focus to the menu bar, and the conversion's keys would go there.
class ProgramE2EWithMenuBar : public ProgramE2E {
protected:
    std::vector<std::string> windowCommand(const fs::path& file) const override {
        return {VEXTIL_E2E_TEXT_WINDOW, file.string(), "--menu-bar"};
    }
    std::string altKeys() const { return readFile(windowFile.string() + ".alt"); }
};

TEST_F(ProgramE2EWithMenuBar, LoneAltConvertsTheWordAndNeverReachesTheMenuBar) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    constexpr unsigned leftAlt = 64;
    keyboard->type("hello", 40ms);
    ASSERT_TRUE(waitUntil([&] { return shown() == "hello"; })) << "the window shows \"" << shown() << "\"";
    std::this_thread::sleep_for(40ms);
    keyboard->tap(leftAlt);
    EXPECT_TRUE(waitUntil([&] { return shown() == "руддщ"; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(keyboard->group(), 1);
    // The focus is still in the text: the next keys go there.
    keyboard->type(" мир", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "руддщ мир"; })) << "the window shows \"" << shown() << "\"";
    EXPECT_EQ(altKeys(), "") << "Alt reached the window";
    // An Alt chord still reaches it.
    keyboard->chord(46, EventFlags::Option);
    EXPECT_TRUE(waitUntil([&] { return shown() == "руддщ мир[m]"; })) << "the window shows \"" << shown() << "\"";
    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e
