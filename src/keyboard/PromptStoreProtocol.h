#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/PromptModel.h"

namespace vextil {

// What the prompt hotkeys need of the prompt store. Main thread only.
class PromptStoreProtocol {
public:
    virtual ~PromptStoreProtocol() = default;
    // Every loaded prompt, in the store's order.
    virtual std::vector<PromptModel> loadedPrompts() const = 0;
    // The prompt the store maps this hotkey text to (exact text, as stored).
    virtual std::optional<PromptModel> prompt(const std::string& hotkeyText) const = 0;
    // Reloads from the settings in the background; `done` runs on the main
    // thread once the new prompts are in place.
    virtual void reloadPrompts(std::function<void()> done) = 0;
};

} // namespace vextil
