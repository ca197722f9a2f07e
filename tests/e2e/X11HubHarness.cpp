/*
 * Runs the hotkey hub against an X server, with a separate window process to receive the text.
 * Keys typed by UserKeyboard pass through the X11 tap and a recording wrapper to the hub, which
 * posts through the poster. The scheduler and the input sources advance only when pump() runs, so
 * a test types, then waits with shows() or pumpUntil(). Check ok() before either.
 */
#include "X11HubHarness.h"

#include <thread>

#include "E2EEnvironment.h"
#include "E2EWait.h"
#include "TextWindowProcess.h"
#include "core/KeyCodeMapper.h"
#include "model/SettingsKeys.h"
#include "platform/x11/X11KeyMap.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {

// Forwards every call to the inner tap and keeps a log of what the hub was given. It does not own
// the inner tap.
struct X11HubHarness::RecordingTap final : KeyboardTap {
    explicit RecordingTap(KeyboardTap& inner) : inner(inner) {}
    bool create(Handler handler) override {
        return inner.create([this, handler = std::move(handler)](KeyEvent& e) {
            // Copied before the handler runs, since the handler gets a mutable reference and the
            // log should hold the event as it arrived.
            routed.push_back(e);
            return handler(e);
        });
    }
    void destroy() override { inner.destroy(); }
    bool exists() const override { return inner.exists(); }
    void setEnabled(bool enabled) override { inner.setEnabled(enabled); }
    bool isEnabled() const override { return inner.isEnabled(); }
    TapCapabilities capabilities() const override { return inner.capabilities(); }
    void setInterceptedKeys(const std::vector<KeyChord>& chords) override { inner.setInterceptedKeys(chords); }
    void holdUserKeys(bool hold) override { inner.holdUserKeys(hold); }
    void setHoldHandler(HoldHandler handler) override { inner.setHoldHandler(std::move(handler)); }
    uint64_t currentModifierFlags() const override { return inner.currentModifierFlags(); }

    KeyboardTap& inner;
    std::vector<KeyEvent> routed;
};

X11HubHarness::X11HubHarness(const std::string& windowName) {
    posted = std::make_shared<X11PostedKeys>();
    poster = X11EventPoster::create(posted, display());
    sources = XkbInputSources::create(display());
    // Leaving here keeps hub null, which ok() tests before it touches the other pointers.
    if (!poster || !sources || !sources->select("com.apple.keylayout.US")) return;
    sources->setCapsLock(false);
    defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(true));
    x11Tap = std::make_unique<X11KeyboardTap>(scheduler, posted, poster.get(),
                                              X11KeyboardTap::Options{display(), std::chrono::milliseconds(300)});
    tap = std::make_unique<RecordingTap>(*x11Tap);
    hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
        defaults, scheduler, clock, center, *tap, *poster, *sources, dictionary, permissions_, nullptr, nullptr, {},
        "vextil"});
    hub->start();
    window = std::make_unique<TextWindowProcess>(display(), windowName);
    keyboard = std::make_unique<UserKeyboard>(display());
}

X11HubHarness::~X11HubHarness() {
    // The hub goes first because it was given references to the tap, poster and sources; the X11
    // tap follows while the wrapper its handler captured still exists.
    hub.reset();
    x11Tap.reset();
    window.reset();
}

bool X11HubHarness::ok() const {
    return hub && x11Tap->exists() && window->ready() && keyboard->ok();
}

void X11HubHarness::pump() {
    scheduler.pump();
    sources->processEvents();
}

bool X11HubHarness::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        // Tested after a pump, so work already queued counts. A zero timeout returns false without
        // pumping at all.
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

std::string X11HubHarness::text() const { return window->text(); }

bool X11HubHarness::shows(const std::string& expected, std::chrono::milliseconds timeout) {
    // Matching text is not enough: a hub still processing might yet change it.
    return pumpUntil([&] { return text() == expected && !hub->isProcessing(); }, timeout);
}

void X11HubHarness::typeKeys(const std::string& qwertyKeys, std::chrono::milliseconds between) {
    constexpr int64_t spaceKey = 49;
    for (char c : qwertyKeys) {
        auto code = c == ' ' ? std::optional<uint16_t>(spaceKey) : KeyCodeMapper::keyCode(std::string(1, c));
        if (!code) continue;
        unsigned kc = *X11KeyMap::xKeycode(*code);
        keyboard->key(kc, true);
        // A space is also held down for the pause, so "a b" at 10 ms takes about 40 ms. Nothing is
        // pumped during these sleeps.
        if (c == ' ') std::this_thread::sleep_for(between);
        keyboard->key(kc, false);
        std::this_thread::sleep_for(between);
    }
}

bool X11HubHarness::russianActive() const { return sources->currentSourceID() == "com.apple.keylayout.Russian"; }

// This is the live log: later pumping may append and invalidate iterators into it.
const std::vector<KeyEvent>& X11HubHarness::routed() const { return tap->routed; }

} // namespace vextil::e2e
