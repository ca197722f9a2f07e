#pragma once
#include <cstdint>
#include <optional>

namespace vextil {

// X keycodes (evdev code + 8) to the core's virtual key codes, by physical
// position, and back. Modifier keys also name the flag they hold.
class X11KeyMap {
public:
    X11KeyMap() = delete;

    static std::optional<int64_t> virtualKeyCode(unsigned xKeycode);
    static std::optional<unsigned> xKeycode(int64_t virtualKeyCode);

    // The EventFlags bit a modifier key holds down (Caps Lock: its lock bit);
    // 0 for every other key.
    static uint64_t modifierFlag(unsigned xKeycode);
    // The left-hand X keycode that holds the given EventFlags modifier bit.
    static std::optional<unsigned> keycodeForModifier(uint64_t flag);
};

} // namespace vextil
