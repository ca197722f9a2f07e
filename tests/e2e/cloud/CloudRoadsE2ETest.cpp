// The cloud roads through the real program: its test build, whose API server
// and update feeds are the stand-in server on this machine, on the test's X
// server with a Qt text window in front. The user selects text and presses
// the translation hotkey or a prompt's hotkey; the answer replaces the
// selection, the clipboard that another client owned comes back, a server
// error leaves the text as it was with the error sound, and nothing of the
// text reaches the program's output or log.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "E2EEnvironment.h"
#include "E2EWait.h"
#include "ProgramHarness.h"
#include "core/KeyEvent.h"
#include "stubserver/StubApiServer.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stubserver::StubApiServer;

constexpr int64_t keyA = 0, keyS = 1, keyT = 17;
constexpr uint64_t control = 0x40000, shift = 0x20000;
constexpr const char* translatePath = "/deepl/v2/translate";
constexpr const char* chatPath = "/openai/v1/chat/completions";
constexpr const char* clipboardText = "text=Привет, clipboard\n";
constexpr const char* clipboardBlob = "blob=1048576 intact\n";

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

int runCommand(const std::string& command) {
    return std::system(("DISPLAY=" + display() + " " + command + " >/dev/null 2>&1").c_str());
}

class CloudRoadsE2E : public ProgramHarness {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramHarness::SetUp());
        ASSERT_NO_FATAL_FAILURE(startKeyring());
    }
    void TearDown() override {
        clipboardOwner = ChildProcess();
        ProgramHarness::TearDown();
        keyring = ChildProcess();
    }

    // The desktop's Secret Service, where the program keeps its device
    // token: a keyring made with a password and left unlocked, on the
    // test's bus before the program asks, so nothing prompts.
    void startKeyring() {
        keyring = ChildProcess({"sh", "-c",
                                "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<'END'\n"
                                "vextil-test-password\nEND"},
                               {"DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "HOME=" + home.string(),
                                "XDG_DATA_HOME=" + (home / "data").string(), "DISPLAY"});
        const std::string ask = "DBUS_SESSION_BUS_ADDRESS='" + bus->address() +
                                "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null"
                                " | grep -q 'boolean true'";
        ASSERT_TRUE(waitUntil([&] { return std::system(ask.c_str()) == 0; }, 10000ms)) << "no keyring on the bus";
    }

    // The program, its keyboard services running, with the stand-in server.
    void startWithServer() {
        ASSERT_NO_FATAL_FAILURE(startKeyboardServices({"VEXTIL_TEST_SERVER=" + server.baseURL()}));
    }
    // Another client owns the clipboard with text, HTML and a large binary type.
    void ownClipboard() {
        fs::path ready = home / "clipboard-owner.txt";
        clipboardOwner = ChildProcess({self(), "--helper-clipboard-hold"}, withSession({}), -1, ready.string());
        ASSERT_TRUE(waitUntil([&] { return readFile(ready).find("ready") != std::string::npos; }, 10000ms));
    }
    // What a third client reads from the clipboard now.
    std::string clipboardSeen() {
        fs::path out = home / "clipboard-seen.txt";
        ChildProcess reader({self(), "--helper-clipboard-print"}, withSession({}), -1, out.string());
        if (reader.waitExit(10000) == -1) return "no answer";
        return readFile(out);
    }
    void expectClipboardCameBack() {
        std::string seen;
        // The old contents come back a moment after the paste.
        EXPECT_TRUE(waitUntil(
            [&] {
                seen = clipboardSeen();
                return seen.find(clipboardText) != std::string::npos && seen.find(clipboardBlob) != std::string::npos;
            },
            5000ms))
            << seen;
    }
    void typeAndSelectAll(const std::string& text) {
        keyboard->type(text, 40ms);
        ASSERT_TRUE(waitUntil([&] { return shown() == text; })) << "the window shows \"" << shown() << "\"";
        keyboard->chord(keyA, control);
    }
    size_t soundCount(const std::string& name) const {
        const std::string line = "vextil: sound " + name + "\n";
        const std::string said = output();
        size_t count = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++count;
        return count;
    }
    // Nothing the user typed or got back, and no token, in what the program wrote.
    void expectNothingOfTheTextWasWritten(const std::vector<std::string>& texts) {
        std::string written = output();
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(home / "state", ec))
            if (entry.is_regular_file()) written += readFile(entry.path());
        std::vector<std::string> secrets = texts;
        for (const auto& token : server.issuedAccessTokens()) secrets.push_back(token);
        for (const auto& token : server.issuedRefreshTokens()) secrets.push_back(token);
        for (const auto& secret : secrets) EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }

    StubApiServer server;
    ChildProcess keyring;
    ChildProcess clipboardOwner;
};

TEST_F(CloudRoadsE2E, TranslationReplacesTheSelectionAndTheOtherClientsClipboardComesBack) {
    server.setTranslation("доброе утро");
    ASSERT_NO_FATAL_FAILURE(ownClipboard());
    ASSERT_NO_FATAL_FAILURE(startWithServer());
    ASSERT_NO_FATAL_FAILURE(typeAndSelectAll("good morning"));

    keyboard->chord(keyT, control | shift);
    EXPECT_TRUE(waitUntil([&] { return shown() == "доброе утро"; }, 15000ms))
        << "the window shows \"" << shown() << "\"\n" << output();
    auto asked = server.requests(translatePath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].body.find("\"good morning\""), std::string::npos);
    EXPECT_NE(asked[0].body.find("\"RU\""), std::string::npos);
    EXPECT_TRUE(asked[0].header("Authorization").has_value()) << "the device's token goes with it";
    expectClipboardCameBack();
    EXPECT_TRUE(waitUntil([&] { return soundCount("word_changed") == 1; })) << output();
    EXPECT_EQ(soundCount("send"), 1u);
    EXPECT_EQ(soundCount("error"), 0u);

    expectCleanEndOnSigterm();
    expectNothingOfTheTextWasWritten({"good morning", "доброе утро", "Привет, clipboard"});
}

TEST_F(CloudRoadsE2E, APromptsHotkeyReplacesTheSelectionWithTheAnswer) {
    server.setChatReply("Кратко: утро доброе.");
    ASSERT_NO_FATAL_FAILURE(ownClipboard());
    ASSERT_NO_FATAL_FAILURE(startWithServer());
    ASSERT_NO_FATAL_FAILURE(typeAndSelectAll("good morning to you all"));

    // The summary preset's hotkey, installed at the first start.
    keyboard->chord(keyS, control | shift);
    EXPECT_TRUE(waitUntil([&] { return shown() == "Кратко: утро доброе."; }, 15000ms))
        << "the window shows \"" << shown() << "\"\n" << output();
    auto asked = server.requests(chatPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].body.find("good morning to you all"), std::string::npos) << "the prompt carries the selection";
    expectClipboardCameBack();
    EXPECT_TRUE(waitUntil([&] { return soundCount("word_changed") == 1; })) << output();
    EXPECT_EQ(soundCount("error"), 0u);

    expectCleanEndOnSigterm();
    expectNothingOfTheTextWasWritten({"good morning", "Кратко", "Привет, clipboard"});
}

TEST_F(CloudRoadsE2E, AServerErrorLeavesTheTextAsItWasWithTheErrorSoundAndTheNextTryWorks) {
    stubserver::Fault failure;
    failure.status = 500;
    failure.body = R"({"message":"Internal error"})";
    server.injectFault(translatePath, failure);
    stubserver::Fault chatFailure;
    chatFailure.status = 503;
    chatFailure.body = R"({"error":{"message":"Overloaded","type":"server_error"}})";
    server.injectFault(chatPath, chatFailure);
    server.setTranslation("добрый вечер");
    ASSERT_NO_FATAL_FAILURE(ownClipboard());
    ASSERT_NO_FATAL_FAILURE(startWithServer());
    ASSERT_NO_FATAL_FAILURE(typeAndSelectAll("good evening"));

    keyboard->chord(keyT, control | shift);
    ASSERT_TRUE(server.waitForRequests(translatePath, 1, 15000ms));
    EXPECT_TRUE(waitUntil([&] { return soundCount("error") == 1; }, 10000ms)) << output();
    EXPECT_EQ(shown(), "good evening");
    expectClipboardCameBack();

    // The same sound again within 0.3 s would be dropped as a repeat.
    std::this_thread::sleep_for(400ms);
    keyboard->chord(keyS, control | shift);
    ASSERT_TRUE(server.waitForRequests(chatPath, 1, 15000ms));
    EXPECT_TRUE(waitUntil([&] { return soundCount("error") == 2; }, 10000ms)) << output();
    EXPECT_EQ(shown(), "good evening");
    expectClipboardCameBack();
    ASSERT_TRUE(program.running()) << output();

    // The program is not stuck: the next translation goes through.
    keyboard->chord(keyA, control);
    keyboard->chord(keyT, control | shift);
    EXPECT_TRUE(waitUntil([&] { return shown() == "добрый вечер"; }, 15000ms))
        << "the window shows \"" << shown() << "\"\n" << output();

    expectCleanEndOnSigterm();
    expectNothingOfTheTextWasWritten({"good evening", "добрый вечер", "Internal error", "Overloaded"});
}

TEST_F(CloudRoadsE2E, ANewerVersionInTheFeedIsToldByTheProgramsOwnCheckWithItsLink) {
    server.setUpdateFeed(StubApiServer::stableFeedPath,
                         R"({"version":"1.1.0","url":"https://vextil.app/download/1.1.0",)"
                         R"("notes":"Быстрее исправляет слова и переводит длинные тексты."})");
    ASSERT_NO_FATAL_FAILURE(startWithServer());
    ASSERT_TRUE(server.waitForRequests(StubApiServer::stableFeedPath, 1, 30000ms)) << output();
    EXPECT_TRUE(waitUntil([] { return runCommand("xdotool search --name 'Проверка обновлений'") == 0; }, 10000ms))
        << "no update answer on screen";
    EXPECT_EQ(server.requestCount(StubApiServer::betaFeedPath), 0u);
    EXPECT_EQ(server.requests().size(), server.requestCount(StubApiServer::stableFeedPath) +
                                            server.requestCount("/api/auth/device/token"))
        << "the feed is read, nothing is downloaded";
    if (const char* dir = std::getenv("VEXTIL_E2E_SCREENSHOT_DIR")) {
        ChildProcess grab({self(), "--helper-screenshot", (fs::path(dir) / "update-answer.png").string()},
                          withSession({}));
        EXPECT_EQ(grab.waitExit(10000), 0);
    }
    // The text window keeps the keyboard: the user's next keys still land there.
    keyboard->type("abc", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "abc"; })) << "the window shows \"" << shown() << "\"";
    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e
