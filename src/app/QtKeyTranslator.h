#pragma once
#include <optional>

#include "core/KeyEvent.h"

class QKeyEvent;

namespace vextil {

// A key event of our own windows in the core's vocabulary: the key code by
// physical position (from the X keycode when there is one, else from the Qt
// key), modifier keys as flags changes, Alt as Option and Super as Command.
class QtKeyTranslator {
public:
    QtKeyTranslator() = delete;

    static std::optional<KeyEvent> translate(const QKeyEvent& event);
    // The core's key code for a Qt key (keypad keys when onKeypad); none when
    // the key has no position we name.
    static std::optional<int64_t> keyCodeForQtKey(int qtKey, bool onKeypad);
    // The flag bit a modifier key holds; 0 for other keys.
    static uint64_t modifierFlagForQtKey(int qtKey);
};

} // namespace vextil
