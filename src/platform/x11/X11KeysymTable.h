#pragma once
#include <cstddef>
#include <cstdint>

namespace vextil::x11 {

// One legacy keysym and the code point it stands for.
struct KeysymUnicode {
    uint32_t keysym;
    char32_t codePoint;
};

// Sorted by keysym.
extern const KeysymUnicode legacyKeysymTable[];
extern const size_t legacyKeysymTableSize;

} // namespace vextil::x11
