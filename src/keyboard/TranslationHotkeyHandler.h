/*
 * Specialises the configurable hotkey handler for translation by gating its matching methods with
 * a feature switch and sending execution to a separate translation flow.
 */
#pragma once
#include "keyboard/ConfigurableHotkeyHandler.h"
#include "keyboard/TranslationFlow.h"

namespace vextil {

class Pasteboard;

// Translates the selection on "translationHotkey" (default Shift+Control+T),
// only while "translationEnabled" is on.
class TranslationHotkeyHandler final : public ConfigurableHotkeyHandler {
public:
    // Static because the constructor passes the result to the base class before this object's own
    // members exist.
    static HandlerConfig handlerConfig() { return {"shift+control+t", "translationHotkey", "translation", 17}; }

    TranslationHotkeyHandler(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter,
                             Scheduler& scheduler, Pasteboard& pasteboard, TranslationFlow* manager);

    bool isEnabled() const;
    bool matches(const KeyEvent& event) const override;
    bool matchesModifier(ModifierKey modifier) const override;
    std::optional<KeyChord> interceptedChord() const override;
    void execute(HotkeyCallbacks callbacks) override;

private:
    Pasteboard& pasteboard_;
    // Not owned and may be null, in which case the handler stays disabled. When set, it must
    // outlive the handler's use.
    TranslationFlow* manager_;
};

} // namespace vextil
