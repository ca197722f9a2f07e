#pragma once
#include <cstdint>
#include <optional>

#include "core/ModifierKey.h"

namespace vextil {

// A hotkey text in parsed form: modifiers plus a key, a bare key, or one
// modifier alone.
struct ParsedHotkey {
    uint64_t flags = 0;                     // masks of the modifiers named
    std::optional<uint16_t> keyCode;        // none for a lone modifier
    bool isSingleModifier = false;
    std::optional<ModifierKey> modifierType; // set only for a lone modifier

    bool operator==(const ParsedHotkey&) const = default;
};

} // namespace vextil
