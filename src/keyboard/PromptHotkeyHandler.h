#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/ParsedHotkey.h"
#include "keyboard/HotkeyHandler.h"
#include "keyboard/PromptProcessing.h"
#include "keyboard/PromptStoreProtocol.h"
#include "platform/KeyboardTap.h"

namespace vextil {

class Scheduler;

// The hotkeys of the user's AI prompts, rebuilt from the prompt store after
// every change of the prompt list.
class PromptHotkeyHandler final : public HotkeyHandler {
public:
    static constexpr Seconds reloadDelay{0.1};

    // `notifications` is where "promptsDidChange" is announced.
    PromptHotkeyHandler(PromptStoreProtocol* store, PromptProcessing* processor, NotificationCenter& notifications,
                        Scheduler& scheduler);
    ~PromptHotkeyHandler() override;
    PromptHotkeyHandler(const PromptHotkeyHandler&) = delete;
    PromptHotkeyHandler& operator=(const PromptHotkeyHandler&) = delete;

    void reloadHotkeys();
    void handlePromptsChanged();

    std::optional<PromptModel> prompt(const KeyEvent& event) const;
    std::optional<PromptModel> prompt(ModifierKey modifier) const;
    // Runs the prompt found now; when it is gone, the action ends at once.
    void runPrompt(const KeyEvent& event, HotkeyCallbacks callbacks);
    void runPrompt(ModifierKey modifier, HotkeyCallbacks callbacks);

    bool matches(const KeyEvent& event) const override { return prompt(event).has_value(); }
    bool matchesModifier(ModifierKey modifier) const override { return prompt(modifier).has_value(); }
    // The hub runs prompts through runPrompt.
    void execute(HotkeyCallbacks callbacks) override { callbacks.callCompletion(); }

    std::vector<KeyChord> interceptedChords() const;
    // Runs after every rebuild of the table.
    void setReloadHandler(std::function<void()> handler) { reloaded_ = std::move(handler); }

private:
    using Entry = std::pair<std::string, ParsedHotkey>;
    std::vector<Entry> hotkeys() const;
    std::optional<PromptModel> lookUp(const std::optional<std::string>& hotkeyText) const;
    void run(std::optional<PromptModel> prompt, HotkeyCallbacks callbacks);

    PromptStoreProtocol* store_;
    PromptProcessing* processor_;
    Scheduler& scheduler_;
    // Rebuilt from deferred work and read on the key path.
    mutable std::mutex lock_;
    std::vector<Entry> hotkeys_;
    std::function<void()> reloaded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ObserverToken promptsObserver_;
};

} // namespace vextil
