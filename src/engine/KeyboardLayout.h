#pragma once
#include <cstdint>

namespace vextil {

// The two layouts of the same physical keys. A flag that says "Russian"
// anywhere in the system means RuRU.
enum class KeyboardLayout : uint8_t { EnUS, RuRU };

constexpr KeyboardLayout otherLayout(KeyboardLayout layout) {
    return layout == KeyboardLayout::RuRU ? KeyboardLayout::EnUS : KeyboardLayout::RuRU;
}

} // namespace vextil
