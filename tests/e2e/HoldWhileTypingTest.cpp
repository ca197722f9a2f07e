// Fast typing through the real keyboard hub on the X11 backend: keys typed
// right after a trigger, while the replacement types, land after it, in
// order, none lost or doubled; and how long a correction takes to show.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "E2EEnvironment.h"
#include "X11HubHarness.h"
#include "core/KeyCodeMapper.h"
#include "platform/x11/X11KeyMap.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"
#include <X11/extensions/XInput.h>

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;

// Pause between the user's keys, and how long a Space stays down. The pace
// and the count can be changed to measure (VEXTIL_E2E_KEY_PAUSE_MS,
// VEXTIL_E2E_ROUNDS).
int envOr(const char* name, int fallback) {
    const char* v = getenv(name);
    return v ? atoi(v) : fallback;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One round: "ghbdtn" is replaced at its third letter and the rest of the
// word and "rfr" follow in Russian; then "it" typed in the Russian group is
// replaced at the Space, which a finger still holds while "world" follows.
constexpr const char* roundKeys = "ghbdtn rfr it world ";
constexpr const char* roundText = "привет как it world ";

TEST(HoldWhileTyping, KeysTypedRightAfterTheTriggerLandAfterTheReplacementInOrder) {
    X11HubHarness h("hold");
    ASSERT_TRUE(h.ok());
    const int pause = envOr("VEXTIL_E2E_KEY_PAUSE_MS", 40);
    const int rounds = envOr("VEXTIL_E2E_ROUNDS", 10);
    std::atomic<bool> typed{false};
    std::thread user([&] {
        for (int i = 0; i < rounds; ++i) h.typeKeys(roundKeys, std::chrono::milliseconds(pause));
        typed = true;
    });
    std::string expected;
    for (int i = 0; i < rounds; ++i) expected += roundText;
    bool shown = h.pumpUntil([&] { return typed && h.text() == expected && !h.hub->isProcessing(); }, 60s);
    user.join();
    h.pumpUntil([&] { return !h.hub->isProcessing(); }, 2s);
    auto got = words(h.text()), want = words(expected);
    size_t right = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) right += got[i] == want[i];
    std::printf("[ measure  ] %d ms per key: %zu of %zu words right\n", pause, right, want.size());
    EXPECT_TRUE(shown) << "the window shows \"" << h.text() << "\"";
    EXPECT_FALSE(h.russianActive());
}

// The Space that triggers a replacement is released while the replacement
// types: its release is held and sent on after it. The press our keyboard
// needs before that release types nothing and must not reach the hub as a
// second Space (a word ended twice, the next letter taken for a new word).
TEST(HoldWhileTyping, ASpaceReleasedDuringItsReplacementEndsTheWordOnce) {
    X11HubHarness h("space-once");
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.sources->select("com.apple.keylayout.Russian"));
    ASSERT_TRUE(h.pumpUntil([&] { return h.hub->inputSourceManager().isRussianLayoutActive(); }));
    h.typeKeys("it", 20ms);  // ше
    ASSERT_TRUE(h.shows("ше")) << h.text();
    unsigned space = *X11KeyMap::xKeycode(49);
    h.keyboard->key(space, true);
    ASSERT_TRUE(h.pumpUntil([&] { return h.hub->isProcessing(); }));
    // Not pumped: the hold takes effect on the tap's thread, and the release
    // waits there for the main thread.
    std::this_thread::sleep_for(30ms);
    h.keyboard->key(space, false);
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(h.shows("it ")) << h.text();
    h.pumpUntil([] { return false; }, 200ms);
    const auto& routed = h.routed();
    auto spaceDowns = std::count_if(routed.begin(), routed.end(), [](const KeyEvent& e) {
        return e.type == EventType::KeyDown && e.keyCode == 49;
    });
    EXPECT_EQ(spaceDowns, 1);
    EXPECT_EQ(h.hub->tokenTracker().tokenText(), "it ");
}

constexpr unsigned xLeftShift = 50, xRightShift = 62, xCapsLock = 66;

// The keyboards (the core one first) on which a key is down.
std::vector<std::string> keyboardsHolding(unsigned keycode) {
    std::vector<std::string> holding;
    Display* d = XOpenDisplay(display().c_str());
    if (!d) return {"no display"};
    char core[32] = {};
    XQueryKeymap(d, core);
    if (core[keycode / 8] & (1 << (keycode % 8))) holding.push_back("core");
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(d, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard) continue;
        XDevice* device = XOpenDevice(d, devices[i].id);
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(d, device)) {
            auto* c = state->data;
            for (int k = 0; k < state->num_classes; ++k) {
                if (c->c_class == KeyClass && (reinterpret_cast<XKeyState*>(c)->keys[keycode / 8] & (1 << (keycode % 8))))
                    holding.push_back(devices[i].name);
                c = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(c) + c->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(d, device);
    }
    if (devices) XFreeDeviceList(devices);
    XCloseDisplay(d);
    return holding;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// "ше" typed in the Russian group, then its Space pressed: the replacement
// types while `during` presses keys, which the hub holds and sends on after;
// `before` comes right before that Space. `after` is the text once the held
// keys are out: it is waited for, not "it " alone, which the held keys that
// type may already have followed.
void duringAReplacement(X11HubHarness& h, const std::function<void()>& before, const std::function<void()>& during,
                        const std::string& after = "it ") {
    ASSERT_TRUE(h.sources->select("com.apple.keylayout.Russian"));
    ASSERT_TRUE(h.pumpUntil([&] { return h.hub->inputSourceManager().isRussianLayoutActive(); }));
    h.typeKeys("it", 20ms);
    ASSERT_TRUE(h.shows("ше")) << h.text();
    before();
    unsigned space = *X11KeyMap::xKeycode(49);
    h.keyboard->key(space, true);
    ASSERT_TRUE(h.pumpUntil([&] { return h.hub->isProcessing(); }));
    during();
    h.keyboard->key(space, false);
    ASSERT_TRUE(h.shows(after)) << h.text();
    ASSERT_TRUE(h.pumpUntil([&] { return !h.hub->isProcessing(); }));
    h.pumpUntil([] { return false; }, 200ms);
}

// Both Shifts down, one let go while the replacement types: the flags still
// have Shift when its release is sent on, yet it goes up, and so does the
// other one later. No Shift stays down on any keyboard.
TEST(HoldWhileTyping, ShiftsLetGoDuringAReplacementAllGoUp) {
    X11HubHarness h("shifts-up");
    ASSERT_TRUE(h.ok());
    auto bothDown = [&] {
        h.keyboard->key(xLeftShift, true);
        h.keyboard->key(xRightShift, true);
    };
    duringAReplacement(h, bothDown, [&] {
        std::this_thread::sleep_for(10ms);
        h.keyboard->key(xLeftShift, false);
        std::this_thread::sleep_for(30ms);
    });
    h.keyboard->key(xRightShift, false);
    h.pumpUntil([] { return false; }, 200ms);
    for (unsigned shift : {xLeftShift, xRightShift})
        EXPECT_TRUE(keyboardsHolding(shift).empty()) << shift << " is down on " << joined(keyboardsHolding(shift));
    h.typeKeys("a", 20ms);
    EXPECT_TRUE(h.shows("it a")) << h.text();
}

// A capital typed with its own Shift press right after the trigger, as a
// word in capitals is typed: the Shift went down before the hold, the letter
// and both releases came during it, before the replacement typed (and lifted
// that Shift to type its own text). The letter sent on after the replacement
// still comes out capital.
TEST(HoldWhileTyping, ACapitalWhoseShiftWentDownBeforeTheHoldStaysCapital) {
    X11HubHarness h("shifted-after-hold");
    ASSERT_TRUE(h.ok());
    const unsigned keyN = *X11KeyMap::xKeycode(45);
    bool typedDuringHold = false;
    h.hub->setStageObserver([&](const char* stage) {
        if (std::string(stage) != "hold" || typedDuringHold) return;
        typedDuringHold = true;
        // The tap's thread holds these while the main thread is here.
        h.keyboard->tap(keyN);
        h.keyboard->key(xLeftShift, false);
        std::this_thread::sleep_for(50ms);
    });
    duringAReplacement(h, [&] { h.keyboard->key(xLeftShift, true); }, [] {}, "it N");
    EXPECT_TRUE(typedDuringHold);
    EXPECT_TRUE(keyboardsHolding(xLeftShift).empty()) << "down on " << joined(keyboardsHolding(xLeftShift));
}

// Caps Lock pressed while the replacement types is not lost: the lock is on
// afterwards, on the core keyboard, and the next letter comes out capital.
TEST(HoldWhileTyping, CapsLockPressedDuringAReplacementLocks) {
    X11HubHarness h("caps-lock");
    ASSERT_TRUE(h.ok());
    duringAReplacement(h, [] {}, [&] {
        std::this_thread::sleep_for(10ms);
        h.keyboard->tap(xCapsLock);
        std::this_thread::sleep_for(30ms);
    });
    EXPECT_TRUE(h.sources->capsLockOn()) << "the Caps Lock press was lost";
    EXPECT_TRUE(keyboardsHolding(xCapsLock).empty()) << "down on " << joined(keyboardsHolding(xCapsLock));
    h.typeKeys("a", 20ms);
    EXPECT_TRUE(h.shows("it A")) << h.text();
    h.sources->setCapsLock(false);
}

// Median time from the trigger key to the corrected word in the window, over
// 50 words: a word replaced at its third letter, then one at the Space.
TEST(HoldWhileTyping, LatencyFromTheTriggerToTheCorrectedText) {
    X11HubHarness h("latency");
    ASSERT_TRUE(h.ok());
    std::vector<double> latencies;
    std::string before;
    auto measure = [&](const char* prefixKeys, const std::string& prefixShown, const char* trigger,
                       const std::string& corrected) {
        h.typeKeys(prefixKeys, 20ms);
        ASSERT_TRUE(h.shows(before + prefixShown)) << h.text();
        auto start = std::chrono::steady_clock::now();
        h.typeKeys(trigger, 0ms);
        ASSERT_TRUE(h.pumpUntil([&] { return h.text() == before + corrected; })) << h.text();
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        before += corrected;
    };
    for (int i = 0; i < 25; ++i) {
        measure("gh", "gh", "b", "при");
        ASSERT_TRUE(h.shows(before)) << h.text();
        h.typeKeys("dtn ", 20ms);
        before += "вет ";
        ASSERT_TRUE(h.shows(before)) << h.text();
        measure("it", "ше", " ", "it ");
        ASSERT_TRUE(h.shows(before)) << h.text();
        ASSERT_FALSE(h.russianActive());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("[ measure  ] trigger to corrected text: median %.1f ms, 90%% %.1f ms, max %.1f ms over %zu words\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back(),
                latencies.size());
}

} // namespace
} // namespace vextil::e2e
