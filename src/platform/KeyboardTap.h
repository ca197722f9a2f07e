#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/KeyEvent.h"

namespace vextil {

enum class TapVerdict { Pass, Delete };

// What a backend's tap can do. The hub adapts to the weaker kinds.
struct TapCapabilities {
    // Any key can be withheld from the application (an active event filter).
    bool canDeleteAnyKey = true;
    // Only the chords registered with setInterceptedKeys can be withheld.
    bool canDeleteInterceptedKeys = true;
    // The key that triggers a replacement (Space or a letter) has already
    // reached the application when the hub sees it, so one more character
    // must be erased.
    bool triggerKeyReachesApplication = false;
    // The user's keys can be held back while the program types (holdUserKeys).
    bool canHoldUserKeys = true;
    // holdUserKeys(true) takes effect a moment later: keys typed meanwhile
    // reach the application (they come with reachedApplication set), and the
    // tap calls the hold handler once the hold is in effect, after every key
    // that came before it.
    bool holdTakesEffectLater = false;
};

// A key with exact modifiers (EventFlags::Modifiers bits) that must be deletable.
// A modifier key's own code with no modifiers stands for that modifier pressed
// and released alone: its release must be deletable (a lone-modifier hotkey).
struct KeyChord {
    int64_t keyCode = 0;
    uint64_t modifiers = 0;
    bool operator==(const KeyChord&) const = default;

    // The left and right keys of a modifier (one EventFlags::Modifiers bit),
    // each pressed alone.
    static std::vector<KeyChord> alone(uint64_t modifier) {
        switch (modifier) {
        case EventFlags::Shift: return {{56, 0}, {60, 0}};
        case EventFlags::Control: return {{59, 0}, {62, 0}};
        case EventFlags::Option: return {{58, 0}, {61, 0}};
        case EventFlags::Command: return {{55, 0}, {54, 0}};
        default: return {};
        }
    }
};

// The system-wide keyboard observer. Every event reaches the handler on the
// main thread, synchronously; the handler may change the event in place and
// answers whether it passes. The tap tells of being disabled by time-out with
// an event of type TapDisabledByTimeout.
class KeyboardTap {
public:
    using Handler = std::function<TapVerdict(KeyEvent& event)>;
    virtual ~KeyboardTap() = default;

    // Creates (or re-creates) the tap; false when the platform refuses.
    virtual bool create(Handler handler) = 0;
    virtual void destroy() = 0;
    virtual bool exists() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual TapCapabilities capabilities() const = 0;

    // Chords that must be deletable (hotkeys, Return while lists continue).
    virtual void setInterceptedKeys(const std::vector<KeyChord>& chords) = 0;
    // While on, the user's keys are held back by the platform and delivered to
    // the handler (which deletes and later re-posts them).
    virtual void holdUserKeys(bool hold) = 0;
    // Main thread: a hold asked for is in effect (held: the user's keys are
    // really held back; false when the platform refused). Only taps with
    // holdTakesEffectLater call it.
    using HoldHandler = std::function<void(bool held)>;
    virtual void setHoldHandler(HoldHandler handler) { (void)handler; }

    // The modifier and Caps Lock flags the keyboard has now.
    virtual uint64_t currentModifierFlags() const = 0;
};

} // namespace vextil
