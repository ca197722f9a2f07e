#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/KeyboardLayout.h"
#include "engine/LayoutSymbol.h"

namespace vextil {

// Conversion between the two layouts, as the typing path needs it.
class LayoutConverter {
public:
    virtual ~LayoutConverter() = default;
    // What the same keys give in the other layout, symbol by symbol.
    virtual std::string convert(const std::vector<LayoutSymbol>& symbols) const = 0;
    // The text converted to the other layout, direction chosen from the text.
    virtual std::string convert(std::string_view text) const = 0;
    // What a key gives in a layout; multi-character key names ("space") come
    // back as names. Absent for a code without a name.
    virtual std::optional<std::string> character(uint16_t keyCode, bool isRussian, bool shift,
                                                 bool capsLock) const = 0;
    // One character (UTF-8): whether it belongs to the layouts.
    virtual bool isLayoutCharacter(std::string_view character) const = 0;
    // One character (UTF-8): whether typing it needs Shift in the layout.
    virtual bool wasShifted(std::string_view character, KeyboardLayout layout) const = 0;
};

} // namespace vextil
