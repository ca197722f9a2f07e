// Fast typing through the real keyboard hub on the X11 backend: keys typed
// right after a trigger, while the replacement types, land after it, in
// order, none lost or doubled; and how long a correction takes to show.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "X11HubHarness.h"
#include "core/KeyCodeMapper.h"
#include "platform/x11/X11KeyMap.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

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
