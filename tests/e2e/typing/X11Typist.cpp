/*
 * Types words on the X keyboard in real time against a fixed schedule, blocking the calling thread
 * until the last Space is released.
 */
#include "X11Typist.h"

#include <thread>

#include "core/KeyEvent.h"
#include "platform/x11/X11KeyMap.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {

void typeOnX11(UserKeyboard& keyboard, const std::vector<TypedWord>& words, TypingPace pace) {
    using Clock = std::chrono::steady_clock;
    constexpr int64_t spaceKey = 49;
    constexpr auto shiftLead = std::chrono::microseconds(1500);
    const unsigned shift = *X11KeyMap::keycodeForModifier(EventFlags::Shift);
    // Presses are timed from the schedule, not from the last release, so small delays do not add
    // up: at 30 ms per key and 12 held, presses fall at 0, 30 and 60, releases at 12, 42 and 72.
    auto next = Clock::now();
    auto stroke = [&](KeyStroke key) {
        unsigned kc = *X11KeyMap::xKeycode(key.keyCode);
        std::this_thread::sleep_until(next);
        if (key.shift) {
            keyboard.key(shift, true);
            std::this_thread::sleep_for(shiftLead);
        }
        keyboard.key(kc, true);
        std::this_thread::sleep_until(next + pace.held);
        keyboard.key(kc, false);
        if (key.shift) {
            std::this_thread::sleep_for(shiftLead);
            keyboard.key(shift, false);
        }
        next += pace.perKey;
    };
    for (const auto& word : words) {
        for (const auto& key : word.keys) stroke(key);
        stroke({spaceKey, false});
    }
}

} // namespace vextil::e2e
