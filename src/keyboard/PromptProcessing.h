#pragma once
#include "keyboard/HotkeyCallbacks.h"
#include "model/PromptModel.h"

namespace vextil {

// Runs one prompt on the selection. Returns at once; the run ends later
// through the callbacks (completion exactly once, also when busy).
class PromptProcessing {
public:
    virtual ~PromptProcessing() = default;
    virtual void process(const PromptModel& prompt, HotkeyCallbacks callbacks) = 0;
};

} // namespace vextil
