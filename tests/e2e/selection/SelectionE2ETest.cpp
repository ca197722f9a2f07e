// The selection in a real Qt text window converted between layouts by a lone
// Alt and re-cased by Shift+Control+Z: keys typed on the Xvfb keyboard, the
// keyboard hub with the hotkey dispatch on the X11 tap, poster and clipboard,
// the focused element read over AT-SPI. The user's clipboard, owned by another
// client with text, HTML and a large binary type, is what it was afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "ClipboardHelper.h"
#include "PlatformE2ESupport.h"
#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "fakes/FakeDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "keyboard/HotkeyDispatcher.h"
#include "keyboard/HotkeyManager.h"
#include "model/SettingsKeys.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XkbInputSources.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"
#include "platform/x11/X11KeyMap.h"

namespace vextil::e2e {
namespace {

constexpr const char* usSource = "com.apple.keylayout.US";
constexpr const char* ruSource = "com.apple.keylayout.Russian";
constexpr int64_t keyZ = 6, endKey = 119;

// --helper-selection-window <file>: a multi-line Qt text field that writes
// its text to the file at every change. "set <text>" on stdin replaces the
// text and selects all of it; "quit" ends it.
int runSelectionWindow(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    QPlainTextEdit edit;
    edit.setWindowTitle("selection");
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
        char buffer[512];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        std::string line = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("quit");
        if (line.rfind("set ", 0) == 0) {
            edit.setPlainText(QString::fromUtf8(line.substr(4)).chopped(1));
            edit.selectAll();
            return;
        }
        app.quit();
    });
    std::cout << "ready" << std::endl;
    return app.exec();
}

struct Granted final : AccessibilityPermissionsMonitorProtocol {
    bool hasPermissions() const override { return true; }
};

// What another Qt client reads from the clipboard.
struct ClipboardSeen {
    std::string text, html;
    bool blobIntact = false;
};

class SelectionHotkeysE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XServer::instance().startWindowManager();
        QProcess::execute("setxkbmap", {"-layout", "us,ru"});
    }

    void SetUp() override {
        const std::string display = XServer::instance().display();
        sources = XkbInputSources::create(display);
        ASSERT_TRUE(sources && sources->select(usSource));
        accessibility = AtspiAccessibility::start(scheduler);
        ASSERT_TRUE(accessibility->isTrusted(false)) << "no accessibility bus in this session";
        pasteboard = X11Pasteboard::open(scheduler);
        ASSERT_NE(pasteboard, nullptr);
        workspace = X11Workspace::open(scheduler);
        ASSERT_NE(workspace, nullptr);

        startClipboardOwner();
        path = dir.filePath("window.txt").toStdString();
        window = startHelper({"--helper-selection-window", QString::fromStdString(path)});
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(pumpUntil([&] {
            auto e = accessibility->cachedFocusedElement();
            return e && e->role == "AXTextArea";
        }, 10000));

        // Only the hotkeys act here.
        defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(false));
        posted = std::make_shared<X11PostedKeys>();
        poster = X11EventPoster::create(posted, display);
        ASSERT_TRUE(poster);
        tap = std::make_unique<X11KeyboardTap>(scheduler, posted, poster.get(),
                                               X11KeyboardTap::Options{display, std::chrono::milliseconds(300)});
        hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
            defaults, scheduler, clock, center, *tap, *poster, *sources, dictionary, permissions,
            accessibility.get(), workspace.get(), {}, "vextil"});
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            *hub, defaults, center, *poster, *pasteboard, *accessibility, *workspace, scheduler, clock,
            &hub->tokenTracker(), &hub->inputSourceManager(), &permissions});
        dispatcher->setHotkeysChangedHandler([this] { hub->refreshInterceptedKeys(); });
        hub->setHotkeyDispatch(dispatcher.get());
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
        if (hub) hub->setHotkeyDispatch(nullptr);
        dispatcher.reset();
        hub.reset();
        tap.reset();
        for (auto* child : {window.get(), owner.get()}) {
            if (!child) continue;
            child->write("quit\n");
            child->closeWriteChannel();
            child->waitForFinished(3000);
        }
    }

    // Another client takes the clipboard with text, HTML and a 1 MiB type.
    void startClipboardOwner() {
        const auto before = pasteboard->changeCount();
        owner = startHelper({"--helper-clipboard-own"});
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return pasteboard->changeCount() > before; }));
    }

    // Replaces the window's text, all of it selected, and waits until the
    // desktop reports that selection.
    void selectText(const std::string& text, int64_t characters) {
        // A user selects with the mouse, and a click ends the word the hub
        // tracks from the keys typed before (a click on the bare desktop
        // would take the focus away here).
        hub->tokenTracker().reset();
        window->write(("set " + text + "\n").c_str());
        window->waitForBytesWritten(1000);
        ASSERT_TRUE(shows(text)) << shown();
        ASSERT_TRUE(pumpUntil([&] {
            auto e = accessibility->cachedFocusedElement();
            return e && e->selectedRange == TextRange{0, characters};
        })) << "the selection was not reported";
    }

    void loneAlt() {
        // The layout switch ignores a press within its debounce of the last one.
        pumpUntil([&] { return clock.monotonic() - lastAlt > LayoutSwitchAction::debounce + Seconds(0.05); });
        lastAlt = clock.monotonic();
        unsigned alt = *X11KeyMap::keycodeForModifier(EventFlags::Option);
        keyboard->key(alt, true);
        keyboard->key(alt, false);
    }

    std::string shown() const {
        QFile in(QString::fromStdString(path));
        return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
    }
    bool shows(const std::string& text) { return pumpUntil([&] { return shown() == text; }, 5000); }
    // The action has ended: its completion came and the hub lets keys through.
    bool actionEnded() { return pumpUntil([&] { return !hub->isProcessing(); }, 5000); }
    // The window's text once everything the action and the hub posted has
    // arrived: a key typed at the end afterwards comes after all of it.
    std::string settledText() {
        keyboard->chord(endKey, 0);
        keyboard->type("!");
        pumpUntil([&] { return !shown().empty() && shown().back() == '!'; });
        std::string text = shown();
        return text.empty() || text.back() != '!' ? "(no sentinel) " + text : text.substr(0, text.size() - 1);
    }

    ClipboardSeen readAsForeignClient() {
        QProcess reader;
        reader.start(QString::fromStdString(selfPath()), {"--helper-clipboard-print"});
        EXPECT_TRUE(pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 15000));
        ClipboardSeen seen;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
            if (line.startsWith("text=")) seen.text = line.mid(5).toStdString();
            if (line.startsWith("html=")) seen.html = line.mid(5).toStdString();
            if (line.startsWith("blob=")) seen.blobIntact = line.endsWith(" intact");
        }
        return seen;
    }
    void expectUsersClipboard() {
        auto seen = readAsForeignClient();
        EXPECT_EQ(seen.text, "Привет, clipboard");
        EXPECT_EQ(seen.html, "<b>Привет</b>, clipboard");
        EXPECT_TRUE(seen.blobIntact);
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
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<QProcess> owner;
    std::unique_ptr<QProcess> window;
    std::shared_ptr<X11PostedKeys> posted;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<X11KeyboardTap> tap;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
    std::unique_ptr<UserKeyboard> keyboard;
    Seconds lastAlt{-10};
};

TEST_F(SelectionHotkeysE2E, LoneAltConvertsTheSelectionInPlaceAndKeepsTheUsersClipboard) {
    selectText("ghbdtn vbh", 10);
    loneAlt();
    EXPECT_TRUE(shows("привет мир")) << shown();
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(settledText(), "привет мир") << "nothing typed twice after the action";
    EXPECT_EQ(sources->currentSourceID(), ruSource) << "the layout follows the converted text";
    expectUsersClipboard();

    // And back: Russian letters typed for English ones.
    selectText("руддщ", 5);
    loneAlt();
    EXPECT_TRUE(shows("hello")) << shown();
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(settledText(), "hello");
    EXPECT_EQ(sources->currentSourceID(), usSource);
    expectUsersClipboard();
}

TEST_F(SelectionHotkeysE2E, CaseSwitchHotkeyRecasesTheSelectionAndKeepsTheUsersClipboard) {
    selectText("Hello Мир", 9);
    keyboard->chord(keyZ, EventFlags::Shift | EventFlags::Control);
    EXPECT_TRUE(shows("HELLO МИР")) << shown();
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(settledText(), "HELLO МИР") << "the hotkey's keys were not typed after the action";
    expectUsersClipboard();

    selectText("HELLO МИР", 9);
    keyboard->chord(keyZ, EventFlags::Shift | EventFlags::Control);
    EXPECT_TRUE(shows("hello мир")) << shown();
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(settledText(), "hello мир");
    expectUsersClipboard();
}

TEST_F(SelectionHotkeysE2E, NothingSelectedLeavesTextAndClipboardAlone) {
    selectText("Hello", 5);
    // A click-free way to drop the selection: the caret moves to the end.
    keyboard->chord(endKey, 0);
    ASSERT_TRUE(pumpUntil([&] {
        auto e = accessibility->cachedFocusedElement();
        return e && e->selectedRange && e->selectedRange->length == 0;
    }));
    keyboard->chord(keyZ, EventFlags::Shift | EventFlags::Control);
    ASSERT_TRUE(pumpUntil([&] { return hub->isProcessing(); }, 3000)) << "the hotkey was not taken";
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(settledText(), "Hello");
    expectUsersClipboard();
}

} // namespace
} // namespace vextil::e2e

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--helper-", 9) == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (std::strcmp(argv[1], "--helper-selection-window") == 0 && argc > 2)
            return vextil::e2e::runSelectionWindow(argc, argv);
        return vextil::e2e::runClipboardHelper(argc, argv);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!vextil::e2e::XServer::instance().ok()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
