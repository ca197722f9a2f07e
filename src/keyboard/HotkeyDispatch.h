#pragma once
#include <functional>
#include <vector>

#include "core/KeyEvent.h"
#include "platform/KeyboardTap.h"

namespace vextil {

// What the hotkey side needs of the keyboard hub while an action runs.
class HotkeyHost {
public:
    virtual ~HotkeyHost() = default;
    // An action starts: the user's keys are held back from now on.
    virtual void beginProcessing() = 0;
    // Runs `start` once the hold asked for by beginProcessing is in effect
    // (at once where holding needs no wait): keys posted before may still go
    // to the grab that took the hotkey instead of the application.
    virtual void whenUserKeysHeld(std::function<void()> start) { start(); }
    // The action ended: held keys are posted again, in order.
    virtual void endProcessing() = 0;
    // The action posts keys that carry no marker: the tap is turned off meanwhile.
    virtual void suspendTap() = 0;
    virtual void resumeTap() = 0;
    virtual bool isRecordingHotkey() const = 0;
    // Converts the typed word between the layouts as a replacement of the
    // hub's: once the user's keys are held back, over the keys that reached
    // the application before. False when the hub has no word to convert;
    // else `done` follows, on the main thread.
    virtual bool convertTypedWord(std::function<void(bool converted)> done) {
        (void)done;
        return false;
    }
};

// Hotkey dispatch and lone modifiers, offered each event by the hub.
class HotkeyDispatch {
public:
    virtual ~HotkeyDispatch() = default;
    // A key down offered to the hotkeys in their fixed order; true when one
    // took it (the event is deleted).
    virtual bool dispatchHotkey(const KeyEvent& event) = 0;
    // A flags-changed event; true when it is the release of a lone modifier
    // that must not reach the application.
    virtual bool handleFlagsChanged(const KeyEvent& event) = 0;
    // A non-modifier key went down: no lone modifier any more.
    virtual void clearLoneModifierCandidate() = 0;
    // Chords the tap must be able to delete (the current hotkeys).
    virtual std::vector<KeyChord> interceptedChords() const = 0;
};

} // namespace vextil
