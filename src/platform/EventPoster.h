#pragma once
#include <cstdint>
#include <string>

#include "core/Clock.h"
#include "core/KeyEvent.h"

namespace vextil {

// Posts synthetic keyboard input to the focused application. Marked events
// carry syntheticEventMarker so the hub lets them pass untouched. Safe to call
// from a background thread.
class EventPoster {
public:
    virtual ~EventPoster() = default;
    // A key down or up by key code; flags are the exact modifiers to apply
    // (the user's own held modifiers are released around it).
    virtual bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked = true) = 0;
    // The key pressed and released `count` times with the same flags.
    virtual bool postKeyPresses(int64_t keyCode, int count, uint64_t flags) {
        for (int i = 0; i < count; ++i)
            if (!postKey(keyCode, true, flags) || !postKey(keyCode, false, flags)) return false;
        return true;
    }
    // Text typed as it stands (key down/up pairs, whatever the layout).
    virtual bool postText(const std::string& text, uint64_t flags, bool marked = true) = 0;
    // A held-back user event posted again, unmarked, with its characters.
    virtual bool repost(const KeyEvent& event) = 0;
    // A held-back user event the hub has routed already, posted again for
    // the application only: it never comes back to the hub, and no grab of
    // ours takes it on the way.
    virtual bool sendOn(const KeyEvent& event) { return repost(event); }
    // The modifier and Caps Lock flags the keyboard has now.
    virtual uint64_t currentModifierFlags() const = 0;
    // Caps Lock alone, which may be cheaper to ask.
    virtual bool capsLockOn() const { return (currentModifierFlags() & EventFlags::CapsLock) != 0; }

    // Whether postSourceSelection works on this platform.
    virtual bool canSelectSourceInLine() const { return false; }
    // Selects the input source at this place of InputSources::enabledSourceIDs()
    // in line with the posted keys: the keys posted after it are typed in it,
    // those posted before in the source they were meant for.
    virtual bool postSourceSelection(size_t enabledIndex) {
        (void)enabledIndex;
        return false;
    }
    // The pause the receiving applications need between the synthetic keys
    // of one replacement (erased characters, then the text).
    virtual Seconds pauseBetweenKeys() const { return Seconds(0.001); }
};

} // namespace vextil
