#pragma once
#include <optional>
#include <string_view>

#include "core/ParsedHotkey.h"

namespace vextil {

// The hotkey text format: parts joined by "+", case-insensitive; every part
// but the last a modifier name ("option"/"alt", "command"/"cmd",
// "control"/"ctrl", "shift"), the last a key name of KeyCodeMapper. A single
// part may also be a modifier alone. Pure and stateless.
class HotkeyParser {
public:
    static std::optional<ParsedHotkey> parse(std::string_view text);
    // A modifier name or alias, already lower-cased and trimmed.
    static std::optional<ModifierKey> modifierNamed(std::string_view name);
};

} // namespace vextil
