#pragma once
#include "core/KeyEvent.h"
#include "core/ModifierKey.h"
#include "keyboard/HotkeyCallbacks.h"

namespace vextil {

// One hotkey and its action, asked by the dispatch in a fixed order.
class HotkeyHandler {
public:
    virtual ~HotkeyHandler() = default;
    // Whether this key down is the handler's hotkey (modifiers compared on
    // Shift, Control, Option and Command only).
    virtual bool matches(const KeyEvent& event) const = 0;
    // Whether this lone modifier is.
    virtual bool matchesModifier(ModifierKey modifier) const = 0;
    // Runs the action; completion is called exactly once on every path.
    virtual void execute(HotkeyCallbacks callbacks) = 0;
};

} // namespace vextil
