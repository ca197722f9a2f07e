#pragma once
#include <string>

#include "engine/KeyboardLayout.h"

namespace vextil {

// One typed character with the layout it was typed in and whether Shift was
// in effect: the unit a typed word is recorded in.
struct LayoutSymbol {
    std::string character;  // one user-perceived character, UTF-8
    KeyboardLayout layout = KeyboardLayout::EnUS;
    bool shifted = false;

    bool operator==(const LayoutSymbol&) const = default;
};

} // namespace vextil
