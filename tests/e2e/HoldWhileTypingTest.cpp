// Fast typing against a replacement in flight: the user's keys typed right
// after the trigger are held by grabbing the physical keyboards while our own
// XTest typing goes on to the application, then posted again in order.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "E2EEnvironment.h"
#include "E2EWait.h"
#include "PumpScheduler.h"
#include "TextWindowProcess.h"
#include "UserKeyboard.h"
#include "core/Text.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/XkbInputSources.h"

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;
constexpr int64_t spaceKey = 49, deleteKey = 51;

// A hub in miniature: the word before a Space is replaced the way the
// executor does it (erase with 1 ms pauses, then the text), keys meanwhile
// are held and posted again afterwards.
class MiniHub {
public:
    MiniHub(PumpScheduler& scheduler, X11KeyboardTap& tap, X11EventPoster& poster)
        : scheduler_(scheduler), tap_(tap), poster_(poster) {}

    TapVerdict handle(KeyEvent& e) {
        if (processing_) {
            if (!e.isKey() && e.type != EventType::FlagsChanged) return TapVerdict::Pass;
            held_.push_back(e);
            return TapVerdict::Delete;
        }
        if (e.type != EventType::KeyDown) return TapVerdict::Pass;
        if (e.keyCode == spaceKey) {
            if (word_ == "ghbdtn") start(text::characterCount(word_) + 1, "привет ");
            word_.clear();
            return TapVerdict::Pass;
        }
        word_ += e.characters;
        return TapVerdict::Pass;
    }
    int replacements() const { return done_; }

private:
    void start(size_t erase, std::string text) {
        processing_ = true;
        if (!getenv("VEXTIL_E2E_NO_HOLD")) tap_.holdUserKeys(true);
        scheduler_.postBackground(Priority::UserInteractive, [this, erase, text] {
            for (size_t i = 0; i < erase; ++i) {
                poster_.postKey(deleteKey, true, 0);
                poster_.postKey(deleteKey, false, 0);
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(1ms);
            poster_.postText(text, 0);
            scheduler_.postMain([this] { finish(); });
        });
    }
    void finish() {
        processing_ = false;
        tap_.holdUserKeys(false);
        for (auto& e : held_) poster_.repost(e);
        held_.clear();
        ++done_;
    }

    PumpScheduler& scheduler_;
    X11KeyboardTap& tap_;
    X11EventPoster& poster_;
    bool processing_ = false;
    std::string word_;
    std::vector<KeyEvent> held_;
    int done_ = 0;
};

// Pause between the user's keys, and how long a key stays down.
int keyPause() {
    const char* v = getenv("VEXTIL_E2E_KEY_PAUSE_MS");
    return v ? atoi(v) : 40;
}

TEST(HoldWhileTyping, KeysTypedRightAfterTheTriggerLandAfterTheReplacementInOrder) {
    PumpScheduler scheduler;
    auto posted = std::make_shared<X11PostedKeys>();
    auto poster = X11EventPoster::create(posted, display());
    ASSERT_TRUE(poster);
    auto sources = XkbInputSources::create(display());
    ASSERT_TRUE(sources->select("com.apple.keylayout.US"));
    X11KeyboardTap tap(scheduler, posted, poster.get(), {display(), 300ms});
    MiniHub hub(scheduler, tap, *poster);
    ASSERT_TRUE(tap.create([&](KeyEvent& e) { return hub.handle(e); }));
    TextWindowProcess window(display(), "hold");
    ASSERT_TRUE(window.ready());
    UserKeyboard keyboard(display());

    // 10 words at 40 ms per key (about 300 words a minute); the pace and the
    // count can be changed to measure (VEXTIL_E2E_KEY_PAUSE_MS, VEXTIL_E2E_WORDS).
    const int words = getenv("VEXTIL_E2E_WORDS") ? atoi(getenv("VEXTIL_E2E_WORDS")) : 10;
    std::atomic<bool> typed{false};
    std::thread user([&] {
        // The Space stays down a moment, as a finger holds it, so its release
        // falls into the hold.
        unsigned space = 65;
        for (int i = 0; i < words; ++i) {
            keyboard.type("ghbdtn", std::chrono::milliseconds(keyPause()));
            keyboard.key(space, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(keyPause()));
            keyboard.key(space, false);
            keyboard.type("rfr ", std::chrono::milliseconds(keyPause()));
        }
        typed = true;
    });
    std::string expected;
    for (int i = 0; i < words; ++i) expected += "привет rfr ";
    // The main thread answers at once, as the real event loop does.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto nextRead = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline && !(typed && text == expected)) {
        scheduler.pump();
        if (std::chrono::steady_clock::now() >= nextRead) {
            text = window.text();
            nextRead = std::chrono::steady_clock::now() + 20ms;
        }
        std::this_thread::sleep_for(100us);
    }
    bool shown = typed && text == expected;
    user.join();
    EXPECT_TRUE(shown) << "the window shows \"" << window.text() << "\"";
    EXPECT_EQ(hub.replacements(), words);
}

} // namespace
} // namespace vextil::e2e
