#pragma once
#include "keyboard/HotkeyDispatch.h"
#include "platform/KeyboardTap.h"

namespace vextil {

// Turns the keyboard tap off while a hotkey is being recorded in the settings
// window and on again afterwards, through the hub's own suspend and resume, so
// that the hub does not re-enable it meanwhile. Before the hub has made its
// tap there is nothing to suspend.
class RecordingTapSuspender {
public:
    RecordingTapSuspender(HotkeyHost& hub, const KeyboardTap& tap) : hub_(hub), tap_(tap) {}

    void recordingStateChanged(bool recording) {
        if (!tap_.exists()) return;
        if (recording) hub_.suspendTap();
        else hub_.resumeTap();
    }

private:
    HotkeyHost& hub_;
    const KeyboardTap& tap_;
};

} // namespace vextil
