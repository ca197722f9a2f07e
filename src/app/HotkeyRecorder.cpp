/*
 * Turns key events into a hotkey text while a recording runs. Two paths lead to a result: a key
 * down that forms an accepted text is written at once, while a lone modifier is written on its
 * release, tracked by a small state machine over the flag changes. Both paths call write and then
 * stopRecording; Escape stops with the old text kept. pressedKeys_ keeps the paths apart, since a
 * modifier capture begins only with no other key down. All recorders share activeRecorder, so that
 * at most one records.
 */
#include "app/HotkeyRecorder.h"

#include <algorithm>

#include "core/HotkeyDisplayText.h"
#include "core/HotkeyParser.h"
#include "core/KeyCodeMapper.h"

namespace vextil {
namespace {

// Tested before anything else in a key down, so Escape cannot be recorded, with or without
// modifiers.
constexpr int64_t escapeKeyCode = 53;

constexpr int64_t modifierKeyCodes[] = {54, 55, 56, 60, 58, 61, 59, 62};

// The function keys F1 to F20. A hotkey grabs its key from every
// application, so an editing, navigation or keypad key alone (Backspace,
// Delete, Home, a keypad digit) would stop working everywhere.
constexpr int64_t standaloneKeyCodes[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                          103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

struct ModifierLabel {
    ModifierKey key;
    const char* name;  // as stored
};

// The fixed order in which modifiers are listed.
constexpr ModifierLabel modifierOrder[] = {
    {ModifierKey::Control, "Control"},
    {ModifierKey::Option, "Option"},
    {ModifierKey::Shift, "Shift"},
    {ModifierKey::Command, "Command"},
};

// Main thread only, like every recorder.
HotkeyRecorder* activeRecorder = nullptr;

} // namespace

HotkeyRecorder::HotkeyRecorder(std::string hotkey, Hooks hooks)
    : hotkey_(std::move(hotkey)), hooks_(std::move(hooks)) {}

// Also clears activeRecorder if it points here; otherwise the next recorder to start would call a
// destroyed object.
HotkeyRecorder::~HotkeyRecorder() { stopRecording(); }

// Calls only the redraw hook, never hotkeyChanged. That and the early return for an equal text
// keep a two-way binding from looping.
void HotkeyRecorder::setHotkeyString(std::string hotkey) {
    if (hotkey == hotkey_) return;
    hotkey_ = std::move(hotkey);
    changed();
}

void HotkeyRecorder::toggleRecording() {
    if (isRecording_) stopRecording();
    else startRecording();
}

void HotkeyRecorder::startRecording() {
    if (isRecording_) return;
    // One recording at a time: the keys go to the field clicked last.
    if (activeRecorder) activeRecorder->stopRecording();
    activeRecorder = this;
    isRecording_ = true;
    pressedKeys_.clear();
    captureState_ = ModifierCaptureState::idle();
    lastModifierFlags_ = 0;
    if (hooks_.recordingStateChanged) hooks_.recordingStateChanged(true);
    if (hooks_.setHubRecording) hooks_.setHubRecording(true);
    if (hooks_.setMonitorInstalled) hooks_.setMonitorInstalled(true);
    changed();
}

void HotkeyRecorder::stopRecording() {
    if (!isRecording_) return;
    // Cleared before the hooks run, so a hook that calls stopRecording again returns at once.
    // hotkey_ is left alone, which is what makes a stop without a write a cancel.
    isRecording_ = false;
    if (activeRecorder == this) activeRecorder = nullptr;
    if (hooks_.setMonitorInstalled) hooks_.setMonitorInstalled(false);
    captureState_ = ModifierCaptureState::idle();
    lastModifierFlags_ = 0;
    pressedKeys_.clear();
    if (hooks_.recordingStateChanged) hooks_.recordingStateChanged(false);
    if (hooks_.setHubRecording) hooks_.setHubRecording(false);
    changed();
}

void HotkeyRecorder::handleEvent(const KeyEvent& event) {
    if (!isRecording_) return;
    switch (event.type) {
    case EventType::FlagsChanged: handleFlagsChanged(event); break;
    case EventType::KeyUp: pressedKeys_.erase(event.keyCode); break;
    case EventType::KeyDown: handleKeyDown(event); break;
    default: break;
    }
}

// Control held, then Z pressed: the capture turns to cancelled, the text for Control and Z is
// built, and if the parser takes it, it is written and the recording ends. A key that is refused
// leaves the recording running, and the cancelled state keeps the later release of Control from
// being stored as a lone modifier.
void HotkeyRecorder::handleKeyDown(const KeyEvent& event) {
    if (event.keyCode == escapeKeyCode) {
        stopRecording();
        return;
    }
    if (captureState_.kind != ModifierCaptureState::Kind::idle) {
        // A key ends the lone-modifier capture: it becomes a key combination or nothing.
        captureState_ = ModifierCaptureState::cancelled();
        changed();
    }
    // A set, so the repeated key downs of a held key count once and a single key up removes it.
    pressedKeys_.insert(event.keyCode);
    uint64_t held = event.flags & EventFlags::Modifiers;
    if (isModifierKeyCode(event.keyCode)) return;
    if (held == 0 && !mayRecordWithoutModifier(event.keyCode)) return;
    std::string text = hotkeyText(event);
    if (text.empty() || !HotkeyParser::parse(text)) return;
    write(std::move(text));
    stopRecording();
}

// Option pressed and released: idle, then pressed with Option, then the release writes "Option".
// Control, then Shift, then Shift released: the set has two members and Control is still held, so
// the state is cancelled until Control is up too, and then idle again.
void HotkeyRecorder::handleFlagsChanged(const KeyEvent& event) {
    if (!isRecording_) return;
    uint64_t previous = lastModifierFlags_;
    uint64_t flags = event.flags;
    uint64_t held = flags & EventFlags::Modifiers;
    // Stored before the branches return, so the next event is compared with this one whatever the
    // state.
    lastModifierFlags_ = flags;

    using Kind = ModifierCaptureState::Kind;
    if (captureState_.kind == Kind::idle) {
        if (held != 0 && pressedKeys_.empty()) {
            auto set = modifierSet(held);
            if (!set.empty()) {
                captureState_ = ModifierCaptureState::pressed(std::move(set));
                changed();
            }
        }
        return;
    }
    if (captureState_.kind == Kind::modifierPressed) {
        // Bits set now but not before. Going from 01 to 11 gives 10 here and 0 for the released
        // bits.
        uint64_t pressedBits = (flags & ~previous) & EventFlags::Modifiers;
        uint64_t releasedBits = (previous & ~flags) & EventFlags::Modifiers;
        if (pressedBits != 0 && held != 0) {
            captureState_ = ModifierCaptureState::pressed(modifierSet(held));
            changed();
            return;
        }
        // A change that releases no modifier is ignored.
        if (releasedBits == 0 || !pressedKeys_.empty()) return;
        if (captureState_.modifiers.size() != 1) {
            // Modifiers alone make a hotkey only one at a time (Control+Shift
            // names no key): said, and recorded afresh once all are up.
            captureState_ = held == 0 ? ModifierCaptureState::idle() : ModifierCaptureState::cancelled();
            changed();
            return;
        }
        // The text is built from captureState_, which stopRecording resets, so the write has to
        // come first.
        write(modifierText(captureState_.modifiers));
        stopRecording();
        return;
    }
    if (held == 0) {
        captureState_ = ModifierCaptureState::idle();
        changed();
    }
}

// The empty text means no hotkey. It is reported like a recorded one, and a running recording goes
// on.
void HotkeyRecorder::clearHotkey() { write(""); }

// Stores before reporting, so a listener that reads the text back gets the new one, and one that
// hands it to setHotkeyString meets the early return.
void HotkeyRecorder::write(std::string hotkey) {
    hotkey_ = std::move(hotkey);
    if (hooks_.hotkeyChanged) hooks_.hotkeyChanged(hotkey_);
    changed();
}

void HotkeyRecorder::changed() const {
    if (hooks_.stateChanged) hooks_.stateChanged();
}

// Depends on the capture state alone, so it can be asked outside a recording; the field measures
// the idle prompt that way.
std::string HotkeyRecorder::recordingStatusText() const {
    switch (captureState_.kind) {
    case ModifierCaptureState::Kind::idle: return "Запись... (ESC для отмены)";
    case ModifierCaptureState::Kind::cancelled: return "Отменено - попробуйте снова";
    case ModifierCaptureState::Kind::modifierPressed:
        return "\u2328\uFE0F " + HotkeyDisplayText::modifiers(captureState_.modifiers) + "... (отпустите)";
    }
    return {};
}

std::string HotkeyRecorder::hotkeyText(const KeyEvent& event) {
    std::string modifiers = modifierText(modifierSet(event.flags));
    std::optional<std::string> key;
    // The range is checked before the cast, which would wrap: 65542 would become 6 and name
    // another key.
    if (event.keyCode >= 0 && event.keyCode <= 0xFFFF)
        key = KeyCodeMapper::displayName(static_cast<uint16_t>(event.keyCode));
    // Modifiers held with a key that has no name are not the hotkey pressed.
    if (!key) return {};
    if (modifiers.empty()) return *key;
    return modifiers + "+" + *key;
}

std::set<ModifierKey> HotkeyRecorder::modifierSet(uint64_t flags) {
    std::set<ModifierKey> set;
    for (ModifierKey key : allModifierKeys)
        if (flags & flagMask(key)) set.insert(key);
    return set;
}

// Walks the fixed order, not the set's own: Command and Control give "Control+Command" whichever
// was pressed first. An empty set gives an empty text.
std::string HotkeyRecorder::modifierText(const std::set<ModifierKey>& modifiers) {
    std::string text;
    for (const auto& label : modifierOrder) {
        if (!modifiers.count(label.key)) continue;
        if (!text.empty()) text += "+";
        text += label.name;
    }
    return text;
}

bool HotkeyRecorder::isModifierKeyCode(int64_t keyCode) {
    return std::find(std::begin(modifierKeyCodes), std::end(modifierKeyCodes), keyCode) !=
           std::end(modifierKeyCodes);
}

// Asked only when no modifier is held; with one held, a key outside this list may be recorded too.
bool HotkeyRecorder::mayRecordWithoutModifier(int64_t keyCode) {
    return std::find(std::begin(standaloneKeyCodes), std::end(standaloneKeyCodes), keyCode) !=
           std::end(standaloneKeyCodes);
}

} // namespace vextil
