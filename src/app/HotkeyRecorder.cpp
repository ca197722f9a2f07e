#include "app/HotkeyRecorder.h"

#include <algorithm>

#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil {
namespace {

constexpr int64_t escapeKeyCode = 53;

constexpr int64_t modifierKeyCodes[] = {54, 55, 56, 60, 58, 61, 59, 62};

// Function keys, the keypad, Home, End, Page Up/Down, Delete, Forward Delete.
constexpr int64_t standaloneKeyCodes[] = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90,
    82,  83,  84, 85,  86, 87, 88, 89,  91,  92,  67,  69,  78,  65,  75,  76,  71, 81,
    115, 119, 116, 121, 51, 117};

struct ModifierLabel {
    ModifierKey key;
    const char* symbol;
    const char* name;
};

// The fixed order in which modifiers are listed.
constexpr ModifierLabel modifierOrder[] = {
    {ModifierKey::Control, "\u2303", "Control"},
    {ModifierKey::Option, "\u2325", "Option"},
    {ModifierKey::Shift, "\u21E7", "Shift"},
    {ModifierKey::Command, "\u2318", "Command"},
};

} // namespace

HotkeyRecorder::HotkeyRecorder(std::string hotkey, Hooks hooks)
    : hotkey_(std::move(hotkey)), hooks_(std::move(hooks)) {}

HotkeyRecorder::~HotkeyRecorder() { stopRecording(); }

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
    isRecording_ = false;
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
    pressedKeys_.insert(event.keyCode);
    uint64_t held = event.flags & EventFlags::Modifiers;
    if (isModifierKeyCode(event.keyCode)) return;
    if (held == 0 && !mayRecordWithoutModifier(event.keyCode)) return;
    std::string text = hotkeyText(event);
    if (text.empty()) return;
    write(std::move(text));
    stopRecording();
}

void HotkeyRecorder::handleFlagsChanged(const KeyEvent& event) {
    if (!isRecording_) return;
    uint64_t previous = lastModifierFlags_;
    uint64_t flags = event.flags;
    uint64_t held = flags & EventFlags::Modifiers;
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
        uint64_t pressedBits = (flags & ~previous) & EventFlags::Modifiers;
        uint64_t releasedBits = (previous & ~flags) & EventFlags::Modifiers;
        if (pressedBits != 0 && held != 0) {
            captureState_ = ModifierCaptureState::pressed(modifierSet(held));
            changed();
            return;
        }
        if (releasedBits == 0 || !pressedKeys_.empty()) return;
        write(modifierText(captureState_.modifiers, true));
        stopRecording();
        return;
    }
    if (held == 0) {
        captureState_ = ModifierCaptureState::idle();
        changed();
    }
}

void HotkeyRecorder::clearHotkey() { write(""); }

void HotkeyRecorder::write(std::string hotkey) {
    hotkey_ = std::move(hotkey);
    if (hooks_.hotkeyChanged) hooks_.hotkeyChanged(hotkey_);
    changed();
}

void HotkeyRecorder::changed() const {
    if (hooks_.stateChanged) hooks_.stateChanged();
}

std::string HotkeyRecorder::recordingStatusText() const {
    switch (captureState_.kind) {
    case ModifierCaptureState::Kind::idle: return "Запись... (ESC для отмены)";
    case ModifierCaptureState::Kind::cancelled: return "Отменено - попробуйте снова";
    case ModifierCaptureState::Kind::modifierPressed:
        return "\u2328\uFE0F " + modifierText(captureState_.modifiers, false) + "... (отпустите)";
    }
    return {};
}

std::string HotkeyRecorder::hotkeyText(const KeyEvent& event) {
    std::string modifiers = modifierText(modifierSet(event.flags), true);
    std::optional<std::string> key;
    if (event.keyCode >= 0 && event.keyCode <= 0xFFFF)
        key = KeyCodeMapper::displayName(static_cast<uint16_t>(event.keyCode));
    if (!key) return modifiers;
    if (modifiers.empty()) return *key;
    return modifiers + "+" + *key;
}

std::set<ModifierKey> HotkeyRecorder::modifierSet(uint64_t flags) {
    std::set<ModifierKey> set;
    for (ModifierKey key : allModifierKeys)
        if (flags & flagMask(key)) set.insert(key);
    return set;
}

std::string HotkeyRecorder::modifierText(const std::set<ModifierKey>& modifiers, bool useNames) {
    std::string text;
    for (const auto& label : modifierOrder) {
        if (!modifiers.count(label.key)) continue;
        if (!text.empty()) text += "+";
        text += useNames ? label.name : label.symbol;
    }
    return text;
}

std::string HotkeyRecorder::displayText(const std::string& hotkey) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t plus = hotkey.find('+', start);
        std::string part = hotkey.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        out += text::capitalizeFirst(part);
        if (plus == std::string::npos) break;
        out += "+";
        start = plus + 1;
    }
    return out;
}

bool HotkeyRecorder::isModifierKeyCode(int64_t keyCode) {
    return std::find(std::begin(modifierKeyCodes), std::end(modifierKeyCodes), keyCode) !=
           std::end(modifierKeyCodes);
}

bool HotkeyRecorder::mayRecordWithoutModifier(int64_t keyCode) {
    return std::find(std::begin(standaloneKeyCodes), std::end(standaloneKeyCodes), keyCode) !=
           std::end(standaloneKeyCodes);
}

} // namespace vextil
