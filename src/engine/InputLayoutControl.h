#pragma once
#include "engine/KeyboardLayout.h"

namespace vextil {

// What the typing path needs of the desktop's input sources.
class InputLayoutControl {
public:
    virtual ~InputLayoutControl() = default;
    // Cached; cheap enough for every key.
    virtual bool isRussianLayoutActive() = 0;
    // Selects the first enabled input source of the layout's language; false
    // when none could be selected.
    virtual bool selectLayout(KeyboardLayout layout) = 0;

    KeyboardLayout currentLayout() { return isRussianLayoutActive() ? KeyboardLayout::RuRU : KeyboardLayout::EnUS; }
};

} // namespace vextil
