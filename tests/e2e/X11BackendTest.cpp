// The X11 keyboard backend against a real X server: what the tap sees, what
// the poster types, what grabs withhold and how input sources switch.
#include <algorithm>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include "E2EEnvironment.h"
#include "E2EWait.h"
#include "PumpScheduler.h"
#include "TextWindowProcess.h"
#include "UserKeyboard.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/XkbInputSources.h"

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;
constexpr const char* usID = "com.apple.keylayout.US";
constexpr const char* ruID = "com.apple.keylayout.Russian";
constexpr int64_t keyA = 0, keyX = 7, keyZ = 6, keyM = 46, keySpace = 49;
constexpr unsigned xLeftAlt = 64, xRightAlt = 108, xLeftShift = 50, xRightShift = 62, xCapsLock = 66, xPause = 127;

class X11BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        posted = std::make_shared<X11PostedKeys>();
        poster = X11EventPoster::create(posted, display());
        ASSERT_TRUE(poster);
        sources = XkbInputSources::create(display());
        ASSERT_TRUE(sources);
        ASSERT_TRUE(sources->select(usID));
        sources->setCapsLock(false);
        keyboard = std::make_unique<UserKeyboard>(display());
        ASSERT_TRUE(keyboard->ok());
        tap = std::make_unique<X11KeyboardTap>(scheduler, posted, poster.get(),
                                               X11KeyboardTap::Options{display(), 300ms});
        window = std::make_unique<TextWindowProcess>(
            display(), ::testing::UnitTest::GetInstance()->current_test_info()->name(), windowOptions());
        ASSERT_TRUE(window->ready());
    }
    void TearDown() override {
        tap.reset();
        window.reset();
    }
    virtual std::vector<std::string> windowOptions() const { return {}; }

    void createRecordingTap(std::function<TapVerdict(KeyEvent&)> decide = {}) {
        ASSERT_TRUE(tap->create([this, decide](KeyEvent& e) {
            seen.push_back(e);
            return decide ? decide(e) : TapVerdict::Pass;
        }));
    }
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms) {
        return waitUntil(condition, timeout, [&] {
            scheduler.pump();
            sources->processEvents();
        });
    }
    bool windowShows(const std::string& text) {
        bool shown = waitFor([&] { return window->text() == text; });
        if (!shown) ADD_FAILURE() << "the window shows \"" << window->text() << "\"";
        return shown;
    }
    // A round trip through the tap: every event before it has been delivered.
    void settle() {
        keyboard->tap(*X11KeyMap::xKeycode(122));  // F1 types nothing
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(seen.begin(), seen.end(), [](auto& e) { return e.keyCode == 122 && e.type == EventType::KeyUp; });
        }));
        seen.erase(std::remove_if(seen.begin(), seen.end(), [](auto& e) { return e.keyCode == 122; }), seen.end());
    }
    // Holds the user's keys and waits until the grab is in effect.
    void holdUsersKeys() {
        bool inEffect = false;
        tap->setHoldHandler([&](bool held) { inEffect = held; });
        tap->holdUserKeys(true);
        ASSERT_TRUE(waitFor([&] { return inEffect; }));
        tap->setHoldHandler({});
    }
    // Whether a key the poster pressed on the core keyboard is still down
    // there (its press is ignored while the user's key is down, its
    // auto-repeat is not). Only the poster knows: the server keeps it apart
    // from the user's keys but tells no client.
    bool downOnOurKeyboard(unsigned keycode) { return poster->holdsDown(keycode); }
    bool downOnTheCoreKeyboard(unsigned keycode) {
        Display* d = XOpenDisplay(display().c_str());
        if (!d) return false;
        char keys[32] = {};
        XQueryKeymap(d, keys);
        XCloseDisplay(d);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }
    std::vector<KeyEvent> keyDowns() const {
        std::vector<KeyEvent> downs;
        for (auto& e : seen)
            if (e.type == EventType::KeyDown) downs.push_back(e);
        return downs;
    }

    PumpScheduler scheduler;
    std::shared_ptr<X11PostedKeys> posted;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<XkbInputSources> sources;
    std::unique_ptr<UserKeyboard> keyboard;
    std::unique_ptr<X11KeyboardTap> tap;
    std::unique_ptr<TextWindowProcess> window;
    std::vector<KeyEvent> seen;
};

TEST_F(X11BackendTest, TapSeesUserKeysWithTheirCharactersAndModifierFlags) {
    createRecordingTap();
    keyboard->type("aB");
    ASSERT_TRUE(windowShows("aB"));
    ASSERT_TRUE(sources->select(ruID));
    keyboard->type("ф");
    ASSERT_TRUE(windowShows("aBф"));
    settle();
    auto downs = keyDowns();
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].keyCode, keyA);
    EXPECT_EQ(downs[0].characters, "a");
    EXPECT_EQ(downs[0].origin, EventOrigin::User);
    EXPECT_EQ(downs[1].keyCode, 11);
    EXPECT_EQ(downs[1].characters, "B");
    EXPECT_EQ(downs[1].flags & EventFlags::Modifiers, EventFlags::Shift);
    EXPECT_EQ(downs[2].keyCode, keyA);
    EXPECT_EQ(downs[2].characters, "ф");
    auto shiftPress = std::find_if(seen.begin(), seen.end(), [](auto& e) { return e.type == EventType::FlagsChanged; });
    ASSERT_NE(shiftPress, seen.end());
    EXPECT_EQ(shiftPress->keyCode, 56);
    EXPECT_EQ(shiftPress->flags & EventFlags::Modifiers, EventFlags::Shift);
}

TEST_F(X11BackendTest, PostedTextReachesTheWindowInEitherGroupAndIsNeverRouted) {
    createRecordingTap();
    ASSERT_TRUE(poster->postText("Hello, мир — ё!", 0));
    ASSERT_TRUE(windowShows("Hello, мир — ё!"));
    ASSERT_TRUE(sources->select(ruID));
    ASSERT_TRUE(poster->postText(" Hi ЖЁ", 0));
    ASSERT_TRUE(windowShows("Hello, мир — ё! Hi ЖЁ"));
    sources->setCapsLock(true);
    ASSERT_TRUE(poster->postText(" aБ", EventFlags::CapsLock));
    ASSERT_TRUE(windowShows("Hello, мир — ё! Hi ЖЁ aБ"));
    sources->setCapsLock(false);
    settle();
    EXPECT_TRUE(seen.empty()) << seen.size() << " of our own keys were routed";
}

TEST_F(X11BackendTest, UserShiftHeldDoesNotShiftPostedText) {
    createRecordingTap();
    unsigned shift = *X11KeyMap::keycodeForModifier(EventFlags::Shift);
    keyboard->key(shift, true);
    ASSERT_TRUE(waitFor([&] { return tap->currentModifierFlags() & EventFlags::Shift; }));
    ASSERT_TRUE(poster->postText("ab", 0));
    ASSERT_TRUE(windowShows("ab"));
    keyboard->key(shift, false);
    keyboard->type("c");
    ASSERT_TRUE(windowShows("abc"));
}

// Toolkits read the whole keymap again whenever the core keyboard's keys come
// from another device than before: a few milliseconds before a correction
// showed. Our keys must not change it. (The user's next key still does: the
// server then counts the core keyboard itself as the last device.)
TEST_F(X11BackendTest, PostedTextLeavesTheCoreKeyboardWithTheUsersKeymap) {
    Display* watch = XOpenDisplay(display().c_str());
    ASSERT_TRUE(watch);
    int xkbEvent = 0, error = 0, opcode = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(watch, &opcode, &xkbEvent, &error, &major, &minor));
    XkbSelectEvents(watch, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    keyboard->type("a");
    ASSERT_TRUE(windowShows("a"));
    XSync(watch, True);  // the user's keyboard may have taken over just now
    ASSERT_TRUE(poster->postText("bc", 0));
    ASSERT_TRUE(windowShows("abc"));
    XSync(watch, False);
    int changes = 0;
    while (XPending(watch)) {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (ev.type == xkbEvent && reinterpret_cast<XkbAnyEvent&>(ev).xkb_type == XkbNewKeyboardNotify) ++changes;
    }
    XCloseDisplay(watch);
    EXPECT_EQ(changes, 0) << "the keyboard changed " << changes << " times";
}

TEST_F(X11BackendTest, RepostedKeysComeBackAsReplayed) {
    createRecordingTap();
    KeyEvent down;
    down.type = EventType::KeyDown;
    down.keyCode = keyX;
    KeyEvent up = down;
    up.type = EventType::KeyUp;
    ASSERT_TRUE(poster->repost(down));
    ASSERT_TRUE(poster->repost(up));
    ASSERT_TRUE(windowShows("x"));
    settle();
    ASSERT_EQ(keyDowns().size(), 1u);
    EXPECT_EQ(keyDowns()[0].origin, EventOrigin::Replayed);
    EXPECT_FALSE(keyDowns()[0].isMarked());
}

TEST_F(X11BackendTest, InterceptedChordIsWithheldOnDeleteAndDeliveredOnPass) {
    bool deleteChord = true;
    createRecordingTap([&](KeyEvent& e) {
        bool chord = e.type == EventType::KeyDown && e.keyCode == keyX && (e.flags & EventFlags::Shift);
        return chord && deleteChord ? TapVerdict::Delete : TapVerdict::Pass;
    });
    tap->setInterceptedKeys({{keyX, EventFlags::Shift}});
    settle();
    keyboard->type("aXb");
    ASSERT_TRUE(windowShows("ab"));
    deleteChord = false;
    keyboard->type("X");
    ASSERT_TRUE(windowShows("abX"));
    // Caps Lock on: the grab still catches the chord.
    deleteChord = true;
    sources->setCapsLock(true);
    keyboard->chord(keyX, EventFlags::Shift);
    keyboard->type("z");
    ASSERT_TRUE(windowShows("abXz"));
    sources->setCapsLock(false);
    settle();
    auto chords = std::count_if(seen.begin(), seen.end(), [](auto& e) {
        return e.type == EventType::KeyDown && e.keyCode == keyX;
    });
    EXPECT_EQ(chords, 3);
}

TEST_F(X11BackendTest, SilentMainThreadLetsTheChordThroughAndReportsTheTimeout) {
    createRecordingTap([](KeyEvent&) { return TapVerdict::Delete; });
    tap->setInterceptedKeys({{keyZ, EventFlags::Shift}});
    settle();
    keyboard->type("Z");  // nobody pumps the main thread meanwhile
    ASSERT_TRUE(waitUntil([&] { return window->text() == "Z"; }));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(seen.begin(), seen.end(), [](auto& e) { return e.type == EventType::TapDisabledByTimeout; });
    }));
    EXPECT_FALSE(tap->isEnabled());
}

// A key the tap reads late (here behind a chord that waits for its verdict,
// on a busy machine behind the scheduler) is dated when it was pressed: the
// application has had it since, and whatever it did in answer must not look
// older than the key.
TEST_F(X11BackendTest, KeyReadLateIsDatedWhenItWasPressed) {
    auto monotonic = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    createRecordingTap();
    tap->setInterceptedKeys({{keyX, EventFlags::Shift}});
    settle();
    keyboard->type("X");  // the tap's thread now waits for the main thread
    std::this_thread::sleep_for(30ms);
    const double before = monotonic();
    keyboard->type("a");
    const double after = monotonic();
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(waitFor([&] { return !keyDowns().empty() && keyDowns().back().keyCode == keyA; }));
    const double stamped = keyDowns().back().timestamp;
    EXPECT_GE(stamped, before - 0.01);
    EXPECT_LE(stamped, after + 0.02) << "dated " << (stamped - after) * 1000 << " ms after it was pressed";
    EXPECT_TRUE(windowShows("Xa"));
}

TEST_F(X11BackendTest, ChordThatAnotherClientGrabbedIsReportedAndObservedOnly) {
    // Started after our first error scope, Qt puts its own quiet error
    // handler in place of ours, as a toolkit may.
    x11::installQuietErrorHandler();
    XErrorHandler ours = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* other = XOpenDisplay(display().c_str());
    ASSERT_NE(other, nullptr);
    unsigned kc = *X11KeyMap::xKeycode(keyZ);
    XGrabKey(other, static_cast<int>(kc), ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    createRecordingTap();
    tap->setInterceptedKeys({{keyZ, EventFlags::Control}, {keyX, EventFlags::Control}});
    ASSERT_TRUE(waitFor([&] { return tap->refusedChords().size() == 1; }));
    EXPECT_EQ(tap->refusedChords()[0], (KeyChord{keyZ, EventFlags::Control}));
    XCloseDisplay(other);
    XSetErrorHandler(ours);
}

// Keys typed right as a hold ends: the server lets some of them through the
// ungrab before the tap has read them, so only some came through the grab
// and need sending on. Each one reaches the window once and none is left
// down. In order too: one the grab took after the tap's last look comes to
// the tap after the ungrab, and the next one, let through, goes before it
// once it is sent on ("its" came out "tis"). The last look comes right
// before the ungrab, so that only a key typed within the same fraction of a
// millisecond can still overtake; "ab" is typed as one burst, so a loaded
// machine may let one round of 60 through.
TEST_F(X11BackendTest, KeysTypedAsTheHoldEndsComeOnceAndInOrder) {
    createRecordingTap();
    unsigned a = *X11KeyMap::xKeycode(keyA), b = *X11KeyMap::xKeycode(11);
    std::string shown;
    int outOfOrder = 0;
    // Now and then only: many rounds.
    for (int round = 0; round < 60; ++round) {
        holdUsersKeys();
        tap->holdUserKeys(false);
        keyboard->type("ab");
        ASSERT_TRUE(waitFor([&] { return window->text().size() >= shown.size() + 2; })) << "round " << round;
        settle();
        std::string added = window->text().substr(shown.size());
        if (added == "ba") ++outOfOrder;
        std::sort(added.begin(), added.end());
        ASSERT_EQ(added, "ab") << "round " << round << ": the window shows \"" << window->text() << "\"";
        shown = window->text();
        ASSERT_FALSE(downOnOurKeyboard(a) || downOnOurKeyboard(b)) << "round " << round;
    }
    EXPECT_EQ(keyDowns().size(), 120u);
    EXPECT_LE(outOfOrder, 1) << outOfOrder << " of 60 rounds came out \"ba\"";
}

// A key pressed while the user's keys are held goes on, posted by us;
// released once the hold is over, it comes up from the user's own keyboard.
// Our press left down, the server would repeat it.
TEST_F(X11BackendTest, KeyPressedInAHoldAndReleasedAfterItIsUpOnEveryKeyboard) {
    createRecordingTap();
    holdUsersKeys();
    unsigned a = *X11KeyMap::xKeycode(keyA);
    keyboard->key(a, true);
    ASSERT_TRUE(windowShows("a"));
    ASSERT_TRUE(downOnOurKeyboard(a)) << "the held press did not go on through the poster";
    tap->holdUserKeys(false);
    // A key that reaches the application as typed: the grab is gone.
    unsigned f1 = *X11KeyMap::xKeycode(122);
    bool ungrabbed = false;
    for (int i = 0; i < 100 && !ungrabbed; ++i) {
        size_t from = seen.size();
        keyboard->tap(f1);
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(seen.begin() + static_cast<long>(from), seen.end(),
                               [](auto& e) { return e.keyCode == 122 && e.type == EventType::KeyUp; });
        }));
        ungrabbed = std::any_of(seen.begin() + static_cast<long>(from), seen.end(), [](auto& e) {
            return e.keyCode == 122 && e.type == EventType::KeyDown && e.reachedApplication;
        });
    }
    ASSERT_TRUE(ungrabbed);
    seen.clear();
    keyboard->key(a, false);
    settle();
    EXPECT_FALSE(downOnTheCoreKeyboard(a));
    EXPECT_FALSE(downOnOurKeyboard(a));
    keyboard->type("b");
    EXPECT_TRUE(windowShows("ab"));
}

TEST_F(X11BackendTest, InputSourcesAreTheGroupsByLayoutAndFollowSwitches) {
    EXPECT_EQ(sources->enabledSourceIDs(), (std::vector<std::string>{usID, ruID}));
    EXPECT_EQ(sources->currentSourceID(), usID);
    int changes = 0;
    sources->setChangeHandler([&] { ++changes; });
    ASSERT_TRUE(sources->select(ruID));
    EXPECT_EQ(sources->currentSourceID(), ruID);
    ASSERT_TRUE(waitFor([&] { return changes == 1; }));
    EXPECT_EQ(keyboard->group(), 1);
    EXPECT_FALSE(sources->select("com.apple.keylayout.ABC"));
    ASSERT_TRUE(sources->setCapsLock(true));
    EXPECT_TRUE(sources->capsLockOn());
    createRecordingTap();
    ASSERT_TRUE(waitFor([&] { return tap->currentModifierFlags() & EventFlags::CapsLock; }));
    ASSERT_TRUE(sources->setCapsLock(false));
    ASSERT_TRUE(waitFor([&] { return !sources->capsLockOn(); }));
}

// Keys pressed while the user's keys are held go on once the hub lets them,
// each as the user's keyboard sent it: Caps Lock (its flag is the lock, not
// the key), one Shift let go while the other is still down (the flags still
// have Shift), and keys that have no code in the core's vocabulary.
TEST_F(X11BackendTest, CapsLockPressedInAHoldIsSentOn) {
    createRecordingTap();
    holdUsersKeys();
    keyboard->tap(xCapsLock);
    tap->holdUserKeys(false);
    ASSERT_TRUE(waitFor([&] { return sources->capsLockOn(); })) << "the Caps Lock press was lost";
    keyboard->tap(*X11KeyMap::xKeycode(keyA));
    EXPECT_TRUE(windowShows("A")) << "the lock is not the user's keyboard's";
    EXPECT_FALSE(downOnOurKeyboard(xCapsLock));
    EXPECT_FALSE(downOnTheCoreKeyboard(xCapsLock));
    sources->setCapsLock(false);
}

TEST_F(X11BackendTest, ShiftLetGoInAHoldWhileTheOtherIsDownGoesUp) {
    createRecordingTap();
    holdUsersKeys();
    keyboard->key(xLeftShift, true);
    keyboard->key(xRightShift, true);
    keyboard->key(xLeftShift, false);
    keyboard->type("a");
    keyboard->key(xRightShift, false);
    keyboard->type("b");
    ASSERT_TRUE(windowShows("Ab"));
    tap->holdUserKeys(false);
    keyboard->type("c");
    ASSERT_TRUE(windowShows("Abc"));
    for (unsigned shift : {xLeftShift, xRightShift}) {
        EXPECT_FALSE(downOnOurKeyboard(shift)) << shift;
        EXPECT_FALSE(downOnTheCoreKeyboard(shift)) << shift;
    }
}

TEST_F(X11BackendTest, KeyWithoutACodeInAHoldIsSentOnAndGoesUp) {
    ASSERT_FALSE(X11KeyMap::virtualKeyCode(xPause));
    createRecordingTap();
    holdUsersKeys();
    keyboard->key(xPause, true);
    EXPECT_TRUE(waitFor([&] { return downOnTheCoreKeyboard(xPause); })) << "the press was lost";
    keyboard->key(xPause, false);
    EXPECT_TRUE(waitFor([&] { return !downOnTheCoreKeyboard(xPause); }));
    // Pressed in the hold and let go after it.
    keyboard->key(xPause, true);
    EXPECT_TRUE(waitFor([&] { return downOnTheCoreKeyboard(xPause); }));
    tap->holdUserKeys(false);
    settle();
    keyboard->key(xPause, false);
    settle();
    EXPECT_FALSE(downOnTheCoreKeyboard(xPause));
}

// An X error of a closed connection is not taken for one of the next
// connection opened at the same address, whose requests start again from 1.
TEST(X11ErrorScope, ErrorsOfAnEarlierConnectionAreNotTheNextOnes) {
    for (int round = 0; round < 5; ++round) {
        Display* first = XOpenDisplay(display().c_str());
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 200; ++i) XNoOp(first);
        {
            x11::ErrorScope scope(first);
            XMapWindow(first, 0x3ffffff);  // no such window
            EXPECT_FALSE(scope.ok());
        }
        XCloseDisplay(first);
        Display* next = XOpenDisplay(display().c_str());
        ASSERT_NE(next, nullptr);
        x11::ErrorScope scope(next);
        XNoOp(next);
        EXPECT_TRUE(scope.ok()) << "round " << round << (next == first ? ", same address" : "");
        XCloseDisplay(next);
    }
}

// A window with a menu bar that takes the focus on a lone Alt, as Qt
// programs with menus, browsers and office suites do.
class X11BackendMenuBarTest : public X11BackendTest {
protected:
    std::vector<std::string> windowOptions() const override { return {"--menu-bar"}; }
    // The Alt presses and releases the window got, once it has them all.
    std::string altKeysOnce(size_t count) {
        waitFor([&] { return window->altKeys().size() >= count; }, 2000ms);
        return window->altKeys();
    }
    // The hub's verdict on a lone Alt: its release is taken.
    static TapVerdict takeLoneAlt(KeyEvent& e) {
        bool release = e.type == EventType::FlagsChanged && (e.keyCode == 58 || e.keyCode == 61) &&
                       !(e.flags & EventFlags::Option);
        return release ? TapVerdict::Delete : TapVerdict::Pass;
    }
};

TEST_F(X11BackendMenuBarTest, LoneAltWhoseReleaseTheHubTakesNeverReachesTheApplication) {
    createRecordingTap(takeLoneAlt);
    tap->setInterceptedKeys(KeyChord::alone(EventFlags::Option));
    settle();
    keyboard->type("hello");
    ASSERT_TRUE(windowShows("hello"));
    for (unsigned alt : {xLeftAlt, xRightAlt}) keyboard->tap(alt);
    keyboard->type("x");
    ASSERT_TRUE(windowShows("hellox")) << "the menu bar took the focus";
    EXPECT_EQ(window->altKeys(), "") << "Alt reached the application";
    // A letter let go after Alt went down still reaches the application, and
    // with it the Alt release, never its press.
    unsigned y = *X11KeyMap::xKeycode(16);
    keyboard->key(y, true);
    keyboard->key(xLeftAlt, true);
    keyboard->key(y, false);
    keyboard->key(xLeftAlt, false);
    keyboard->type("z");
    ASSERT_TRUE(windowShows("helloxyz"));
    settle();
    EXPECT_EQ(altKeysOnce(1), "a");
    EXPECT_FALSE(downOnTheCoreKeyboard(y));
    EXPECT_FALSE(downOnTheCoreKeyboard(xLeftAlt));
    auto releases = std::count_if(seen.begin(), seen.end(), [](auto& e) {
        return e.type == EventType::FlagsChanged && (e.keyCode == 58 || e.keyCode == 61) &&
               !(e.flags & EventFlags::Option);
    });
    EXPECT_EQ(releases, 3) << "every Alt release went to the hub";

    // Not intercepted, a lone Alt takes the focus to the menu bar, and the
    // next key goes there: the window tells.
    tap->setInterceptedKeys({});
    settle();
    keyboard->tap(xLeftAlt);
    keyboard->type("x");
    settle();
    EXPECT_EQ(window->text(), "helloxyz") << "the menu bar did not take the focus";
    EXPECT_EQ(altKeysOnce(3), "aAa");
}

TEST_F(X11BackendMenuBarTest, AltChordsStillReachTheApplication) {
    createRecordingTap(takeLoneAlt);
    tap->setInterceptedKeys(KeyChord::alone(EventFlags::Option));
    settle();
    keyboard->chord(keyM, EventFlags::Option);
    ASSERT_TRUE(windowShows("[m]"));
    EXPECT_EQ(altKeysOnce(2), "Aa");
    // A lone Alt the hub does not take reaches the application as typed.
    createRecordingTap();
    tap->setInterceptedKeys(KeyChord::alone(EventFlags::Option));
    settle();
    keyboard->tap(xLeftAlt);
    keyboard->type("x");
    settle();
    EXPECT_EQ(window->text(), "[m]") << "the lone Alt did not reach the menu bar";
    EXPECT_EQ(altKeysOnce(4), "AaAa");
    keyboard->tap(*X11KeyMap::xKeycode(53));
    keyboard->type("a");
    EXPECT_TRUE(windowShows("[m]a"));
    EXPECT_FALSE(downOnTheCoreKeyboard(xLeftAlt));
    EXPECT_FALSE(downOnOurKeyboard(xLeftAlt));
}

TEST_F(X11BackendMenuBarTest, SilentMainThreadLetsALoneAltThroughAndReportsTheTimeout) {
    createRecordingTap(takeLoneAlt);
    tap->setInterceptedKeys(KeyChord::alone(EventFlags::Option));
    settle();
    keyboard->tap(xLeftAlt);  // nobody pumps the main thread meanwhile
    ASSERT_TRUE(waitUntil([&] { return window->altKeys() == "Aa"; })) << window->altKeys();
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(seen.begin(), seen.end(), [](auto& e) { return e.type == EventType::TapDisabledByTimeout; });
    }));
    EXPECT_FALSE(downOnTheCoreKeyboard(xLeftAlt));
}

// With a layout whose right Alt is AltGr, that key is no Option: alone it is
// no hotkey (not grabbed), and what it types with other keys is typed text.
TEST_F(X11BackendMenuBarTest, AltGrIsNoOption) {
    struct Keymap {
        ~Keymap() { set({"-layout", "us,ru", "-option", ""}); }
        static bool set(const std::vector<std::string>& args) {
            std::string command = "setxkbmap -display " + display();
            for (auto& a : args) command += " '" + a + "'";
            return std::system(command.c_str()) == 0;
        }
    } keymap;
    createRecordingTap(takeLoneAlt);
    tap->setInterceptedKeys(KeyChord::alone(EventFlags::Option));
    settle();
    ASSERT_TRUE(Keymap::set({"-layout", "us,ru", "-variant", "altgr-intl,", "-option", ""}));
    settle();
    keyboard->tap(xRightAlt);
    keyboard->key(xRightAlt, true);
    keyboard->tap(*X11KeyMap::xKeycode(14));  // e
    keyboard->key(xRightAlt, false);
    ASSERT_TRUE(windowShows("\u00e9"));
    settle();
    for (auto& e : seen) {
        EXPECT_FALSE(e.flags & EventFlags::Option) << "type " << static_cast<int>(e.type) << " key " << e.keyCode;
        EXPECT_NE(e.type, EventType::FlagsChanged) << "key " << e.keyCode;
    }
    auto e = std::find_if(seen.begin(), seen.end(), [](auto& k) { return k.type == EventType::KeyDown && k.keyCode == 14; });
    ASSERT_NE(e, seen.end());
    EXPECT_EQ(e->characters, "\u00e9");
    // The left Alt is still Option, grabbed alone.
    keyboard->tap(xLeftAlt);
    keyboard->type("x");
    EXPECT_TRUE(windowShows("\u00e9x"));
}

TEST(XkbSourceIdentifiers, KnownLayoutsMapToTheKnownSources) {
    struct Case {
        const char* layout;
        const char* variant;
        const char* id;
    } cases[] = {
        {"us", "", "com.apple.keylayout.US"},
        {"us", "intl", "com.apple.keylayout.USInternational-PC"},
        {"us", "mac", "com.apple.keylayout.ABC"},
        {"ru", "", "com.apple.keylayout.Russian"},
        {"ru", "winkeys", "com.apple.keylayout.RussianWin"},
        {"ru", "phonetic", "com.apple.keylayout.Russian-Phonetic"},
        {"ru", "typewriter", "org.keylayout.typography.russian"},
        {"de", "nodeadkeys", "org.x11.xkb.de(nodeadkeys)"},
    };
    for (auto& c : cases) EXPECT_EQ(XkbInputSources::sourceID(c.layout, c.variant), c.id) << c.layout << c.variant;
}

} // namespace
} // namespace vextil::e2e
