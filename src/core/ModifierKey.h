#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/KeyEvent.h"

namespace vextil {

// The four modifiers a hotkey text can name, in their fixed order.
enum class ModifierKey : uint8_t { Option, Command, Control, Shift };

inline constexpr ModifierKey allModifierKeys[] = {ModifierKey::Option, ModifierKey::Command,
                                                  ModifierKey::Control, ModifierKey::Shift};

// The stored name: "option", "command", "control", "shift".
constexpr std::string_view rawValue(ModifierKey key) {
    switch (key) {
    case ModifierKey::Option: return "option";
    case ModifierKey::Command: return "command";
    case ModifierKey::Control: return "control";
    case ModifierKey::Shift: return "shift";
    }
    return {};
}

// Exactly the four stored names (no aliases, case-sensitive).
constexpr std::optional<ModifierKey> modifierKeyFromRawValue(std::string_view raw) {
    for (ModifierKey key : allModifierKeys)
        if (rawValue(key) == raw) return key;
    return std::nullopt;
}

// The event-flag bit of the modifier.
constexpr uint64_t flagMask(ModifierKey key) {
    switch (key) {
    case ModifierKey::Option: return EventFlags::Option;
    case ModifierKey::Command: return EventFlags::Command;
    case ModifierKey::Control: return EventFlags::Control;
    case ModifierKey::Shift: return EventFlags::Shift;
    }
    return 0;
}

} // namespace vextil
