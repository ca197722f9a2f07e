// A bulleted list continues and "->" becomes an arrow in a real Qt text
// window: keys typed on the Xvfb keyboard, the keyboard hub on the X11 tap
// and poster, the text read over AT-SPI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <thread>
#include <iostream>
#include <unistd.h>

#include "PlatformE2ESupport.h"
#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "fakes/FakeDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "keyboard/HotkeyDispatch.h"
#include "keyboard/HotkeyManager.h"
#include "keyboard/ListContinuationManager.h"
#include "keyboard/SymbolMappingLoader.h"
#include "model/SettingsKeys.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/XkbInputSources.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {
namespace {

// --helper-list-window <file>: a multi-line Qt text field that writes its
// text to the file at every change.
int runListWindow(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    QPlainTextEdit edit;
    edit.setWindowTitle("lists");
    QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
        QFile out(path + ".part");
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write(edit.toPlainText().toUtf8());
        out.close();
        ::rename((path + ".part").toLocal8Bit().constData(), path.toLocal8Bit().constData());
    });
    edit.resize(500, 300);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        (void)read(STDIN_FILENO, buffer, sizeof buffer);  // "quit", or the test went away
        app.quit();
    });
    std::cout << "ready" << std::endl;
    return app.exec();
}

struct Granted final : AccessibilityPermissionsMonitorProtocol {
    bool hasPermissions() const override { return true; }
};

// The Return step of the hotkey dispatch, as the application wires it.
class ReturnDispatch final : public HotkeyDispatch {
public:
    ReturnDispatch(HotkeyManager& hub, ListContinuationManager& lists) : hub_(hub), lists_(lists) {}
    bool dispatchHotkey(const KeyEvent& event) override {
        if (event.keyCode != ListContinuationManager::returnKeyCode || hub_.isProcessing()) return false;
        return lists_.handleReturn(event, [this] { hub_.suspendTap(); }, [this] { hub_.resumeTap(); });
    }
    bool handleFlagsChanged(const KeyEvent&) override { return false; }
    void clearLoneModifierCandidate() override {}
    std::vector<KeyChord> interceptedChords() const override {
        return {{ListContinuationManager::returnKeyCode, 0},
                {ListContinuationManager::returnKeyCode, EventFlags::Shift}};
    }

private:
    HotkeyManager& hub_;
    ListContinuationManager& lists_;
};

class ListsAndSymbolsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XServer::instance().startWindowManager();
        QProcess::execute("setxkbmap", {"-layout", "us,ru"});
    }

    void SetUp() override {
        const std::string display = XServer::instance().display();
        sources = XkbInputSources::create(display);
        ASSERT_TRUE(sources && sources->select("com.apple.keylayout.US"));
        accessibility = AtspiAccessibility::start(scheduler);
        ASSERT_TRUE(accessibility->isTrusted(false)) << "no accessibility bus in this session";
        path = dir.filePath("window.txt").toStdString();
        window = startHelper({"--helper-list-window", QString::fromStdString(path)});
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(pumpUntil([&] {
            auto e = accessibility->cachedFocusedElement();
            return e && e->role == "AXTextArea";
        }, 10000));

        defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(true));
        defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(true));
        ensureSymbolReplacements(defaults, center);

        posted = std::make_shared<X11PostedKeys>();
        poster = X11EventPoster::create(posted, display);
        ASSERT_TRUE(poster);
        tap = std::make_unique<X11KeyboardTap>(scheduler, posted, poster.get(),
                                               X11KeyboardTap::Options{display, std::chrono::milliseconds(300)});
        hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
            defaults, scheduler, clock, center, *tap, *poster, *sources, dictionary, permissions,
            accessibility.get(), nullptr, {}, "vextil"});
        lists = std::make_unique<ListContinuationManager>(*accessibility, *poster, scheduler, clock, [] { return true; });
        lists->setReturnTakenHandler([this] { hub->tokenTracker().reset(); });
        dispatch = std::make_unique<ReturnDispatch>(*hub, *lists);
        hub->setHotkeyDispatch(dispatch.get());
        hub->start();
        ASSERT_TRUE(tap->exists());
        keyboard = std::make_unique<UserKeyboard>(display);
        ASSERT_TRUE(keyboard->ok());
    }
    void TearDown() override {
        // The tap's reader may have posted work (a keymap change after the
        // poster remapped a spare key) that must run while tap and poster live.
        if (tap) tap->destroy();
        QCoreApplication::processEvents();
        hub.reset();
        tap.reset();
        if (window) {
            window->write("quit\n");
            window->waitForFinished(3000);
        }
    }

    std::string shown() const {
        QFile in(QString::fromStdString(path));
        return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
    }
    bool shows(const std::string& text) { return pumpUntil([&] { return shown() == text; }, 5000); }
    void type(const std::string& text) {
        keyboard->type(text, std::chrono::milliseconds(30));
    }
    // The user types on, 30 ms a key, while the hub handles what came: from
    // a thread of its own, as the user's fingers are no part of this process.
    void typeWhileTheHubRuns(const std::string& text) {
        std::atomic<bool> typed{false};
        std::thread user([&] {
            type(text);
            typed = true;
        });
        pumpUntil([&] { return typed.load(); });
        user.join();
    }
    void pressReturn() { keyboard->chord(ListContinuationManager::returnKeyCode, 0); }
    // Return held down a while, from a thread of its own while the hub runs.
    void holdReturn(std::chrono::milliseconds held) {
        std::atomic<bool> released{false};
        std::thread user([&] {
            keyboard->hold(*X11KeyMap::xKeycode(ListContinuationManager::returnKeyCode), held);
            released = true;
        });
        pumpUntil([&] { return released.load(); });
        user.join();
    }
    // The window's text once everything the hub posted has arrived: a key
    // typed after the hub is idle comes after all of it.
    std::string settledText() {
        pumpUntil([&] { return !hub->isProcessing(); });
        type("!");
        pumpUntil([&] { return !shown().empty() && shown().back() == '!'; });
        std::string text = shown();
        return text.empty() || text.back() != '!' ? "(no sentinel) " + text : text.substr(0, text.size() - 1);
    }

    LoopScheduler scheduler;
    SystemClock clock;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults;
    fakes::FakeDictionary dictionary{{}, {}};
    Granted permissions;
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<XkbInputSources> sources;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<QProcess> window;
    std::shared_ptr<X11PostedKeys> posted;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<X11KeyboardTap> tap;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<ListContinuationManager> lists;
    std::unique_ptr<ReturnDispatch> dispatch;
    std::unique_ptr<UserKeyboard> keyboard;
};

TEST_F(ListsAndSymbolsE2E, BulletedListContinuesAndAnEmptyItemEndsIt) {
    type("- milk");
    ASSERT_TRUE(shows("- milk")) << shown();
    pressReturn();
    EXPECT_TRUE(shows("- milk\n- ")) << shown();
    type("eggs");
    ASSERT_TRUE(shows("- milk\n- eggs")) << shown();
    pressReturn();
    ASSERT_TRUE(shows("- milk\n- eggs\n- ")) << shown();
    pressReturn();
    EXPECT_TRUE(shows("- milk\n- eggs\n\n")) << shown();
}

// Return held as a finger holds it: the hub types the new line while the
// user's Return is still down.
class ListsAndSymbolsE2EReturnHeld : public ListsAndSymbolsE2E, public testing::WithParamInterface<int> {};

TEST_P(ListsAndSymbolsE2EReturnHeld, ContinuesTheList) {
    type("- milk");
    ASSERT_TRUE(shows("- milk")) << shown();
    holdReturn(std::chrono::milliseconds(GetParam()));
    EXPECT_TRUE(shows("- milk\n- ")) << shown();
    EXPECT_EQ(settledText(), "- milk\n- ");
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, ListsAndSymbolsE2EReturnHeld, testing::Values(10, 80, 300));

TEST_F(ListsAndSymbolsE2E, ArrowTriggerBecomesAnArrowOnSpace) {
    // A word first: until the tracker knows that the focused field is no
    // password field, nothing is replaced.
    type("see ");
    ASSERT_TRUE(shows("see ")) << shown();
    type("->");
    ASSERT_TRUE(shows("see ->")) << shown();
    type(" ");
    EXPECT_TRUE(shows("see \u2192 ")) << shown();
    EXPECT_EQ(settledText(), "see \u2192 ") << "the Space's release is not typed again";
}

// The replacement types while the user goes on: a key pressed right after
// the Space lands after the arrow, once.
TEST_F(ListsAndSymbolsE2E, KeyTypedRightAfterTheTriggerFollowsTheArrow) {
    type("see ");
    ASSERT_TRUE(shows("see ")) << shown();
    type("->");
    ASSERT_TRUE(shows("see ->")) << shown();
    typeWhileTheHubRuns(" b");
    EXPECT_TRUE(shows("see \u2192 b")) << shown();
    EXPECT_EQ(settledText(), "see \u2192 b");
}

} // namespace
} // namespace vextil::e2e

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--helper-list-window") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return vextil::e2e::runListWindow(argc, argv);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!vextil::e2e::XServer::instance().ok()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
