#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/ModifierKey.h"

namespace vextil {

// A configurable handler's hotkey as loaded from the settings.
struct HotkeyDefinition {
    std::optional<uint16_t> keyCode;
    uint64_t flags = 0;
    std::string identifier;
    bool isSingleModifier = false;
    std::optional<ModifierKey> modifierType;

    bool operator==(const HotkeyDefinition&) const = default;
};

} // namespace vextil
