#pragma once
#include <cstdint>

namespace vextil {

// Keysyms to code points and back, by the X.Org keysym definitions.
class X11Keysyms {
public:
    X11Keysyms() = delete;
    // 0 for keysyms that stand for no character (function keys, modifiers).
    static char32_t codePoint(uint32_t keysym);
    // The legacy keysym when one exists, else the Unicode keysym.
    static uint32_t keysym(char32_t codePoint);
};

} // namespace vextil
