#pragma once
#include <set>
#include <string>
#include <string_view>

#include "core/ModifierKey.h"

namespace vextil {

// How a hotkey text reads on a Linux desktop: the modifiers by the names its
// keyboards, menus and shortcut editors print (Ctrl, Alt, Shift, Super), in
// the fixed order Ctrl, Alt, Shift, Super, then the key's name capitalised.
// For showing only: the stored text keeps its own spelling.
class HotkeyDisplayText {
public:
    HotkeyDisplayText() = delete;

    // "shift+control+t" -> "Ctrl+Shift+T", "Option" -> "Alt", "" -> "".
    // A text the parser refuses keeps its parts in their order, each named
    // as above where it is a modifier and capitalised otherwise.
    static std::string of(std::string_view hotkey);
    static std::string_view modifierName(ModifierKey modifier);
    // The modifiers in the fixed order, joined by "+"; "" for none.
    static std::string modifiers(const std::set<ModifierKey>& modifiers);
};

} // namespace vextil
