#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/KeyEvent.h"
#include "core/ModifierKey.h"

namespace vextil {

// What a lone-modifier capture has seen so far within a recording.
struct ModifierCaptureState {
    enum class Kind { modifierPressed, idle, cancelled };
    Kind kind = Kind::idle;
    std::set<ModifierKey> modifiers;  // only for modifierPressed

    static ModifierCaptureState idle() { return {}; }
    static ModifierCaptureState cancelled() { return {Kind::cancelled, {}}; }
    static ModifierCaptureState pressed(std::set<ModifierKey> keys) { return {Kind::modifierPressed, std::move(keys)}; }
    bool operator==(const ModifierCaptureState& other) const {
        return kind == other.kind && (kind != Kind::modifierPressed || modifiers == other.modifiers);
    }
};

// The recording logic behind the hotkey field: turns the key events seen while
// recording into a hotkey text (a key with modifiers, a function key alone, or
// one modifier alone), with names capitalised and modifiers in the order
// Control, Option, Shift, Command. It stores only texts the hotkey parser
// takes, and only one recorder records at a time: starting one stops the
// other. Free of any toolkit, so every path can be driven by events.
class HotkeyRecorder {
public:
    struct Hooks {
        std::function<void(const std::string&)> hotkeyChanged;  // the bound text was written
        std::function<void(bool)> recordingStateChanged;        // the owner's callback
        std::function<void(bool)> setHubRecording;              // the hub's recording flag
        std::function<void(bool)> setMonitorInstalled;          // start/stop seeing the keys
        std::function<void()> stateChanged;                     // redraw
    };

    explicit HotkeyRecorder(std::string hotkey = {}, Hooks hooks = {});
    ~HotkeyRecorder();
    HotkeyRecorder(const HotkeyRecorder&) = delete;
    HotkeyRecorder& operator=(const HotkeyRecorder&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    const std::string& hotkeyString() const { return hotkey_; }
    // A change from outside (the binding); not reported back.
    void setHotkeyString(std::string hotkey);

    bool isRecording() const { return isRecording_; }
    const ModifierCaptureState& captureState() const { return captureState_; }
    const std::set<int64_t>& pressedKeys() const { return pressedKeys_; }

    void toggleRecording();
    void startRecording();
    void stopRecording();
    // Every key down, key up and flags change while the monitor is installed.
    void handleEvent(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);
    void clearHotkey();

    std::string recordingStatusText() const;

    static std::string hotkeyText(const KeyEvent& event);
    static std::set<ModifierKey> modifierSet(uint64_t flags);
    // The stored names in the fixed order ("Control+Option").
    static std::string modifierText(const std::set<ModifierKey>& modifiers);
    static bool isModifierKeyCode(int64_t keyCode);
    static bool mayRecordWithoutModifier(int64_t keyCode);

private:
    void handleKeyDown(const KeyEvent& event);
    void write(std::string hotkey);
    void changed() const;

    std::string hotkey_;
    Hooks hooks_;
    bool isRecording_ = false;
    std::set<int64_t> pressedKeys_;
    ModifierCaptureState captureState_;
    uint64_t lastModifierFlags_ = 0;
};

} // namespace vextil
