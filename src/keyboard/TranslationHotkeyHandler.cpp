/*
 * Runs the translation flow from a configurable hotkey while the feature is switched on. Each
 * matching query asks for the switch first and then defers to the base handler, so a change of the
 * setting takes effect on the next key. A run marks the flow busy, suspends the tap, backs up the
 * clipboard and then passes the backup and callbacks to the flow, which ends the run.
 */
#include "keyboard/TranslationHotkeyHandler.h"

#include "keyboard/PasteboardManager.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SettingsKeys.h"

namespace vextil {

TranslationHotkeyHandler::TranslationHotkeyHandler(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter,
                                                   Scheduler& scheduler, Pasteboard& pasteboard,
                                                   TranslationFlow* manager)
    : ConfigurableHotkeyHandler(handlerConfig(), defaults, settingsCenter, scheduler),
      pasteboard_(pasteboard), manager_(manager) {}

// The general pane's switch: while off, the chord reaches the application.
bool TranslationHotkeyHandler::isEnabled() const {
    // The pointer is tested first, so a handler without a flow counts as off.
    return manager_ && defaults().boolean(SettingsKeys::translationEnabled);
}

bool TranslationHotkeyHandler::matches(const KeyEvent& event) const {
    return isEnabled() && ConfigurableHotkeyHandler::matches(event);
}

bool TranslationHotkeyHandler::matchesModifier(ModifierKey modifier) const {
    return isEnabled() && ConfigurableHotkeyHandler::matchesModifier(modifier);
}

std::optional<KeyChord> TranslationHotkeyHandler::interceptedChord() const {
    if (!isEnabled()) return std::nullopt;
    return ConfigurableHotkeyHandler::interceptedChord();
}

void TranslationHotkeyHandler::execute(HotkeyCallbacks callbacks) {
    // A true isEnabled() also guarantees a non-null manager_, which the rest of the method relies
    // on. A second press during a run only calls completion and leaves the busy flag and the tap
    // to the run in progress.
    if (!isEnabled() || manager_->isProcessing()) return callbacks.callCompletion();
    manager_->setProcessing(true);
    callbacks.callSuspend();
    PasteboardBackup backup = PasteboardManager(pasteboard_).backup();
    manager_->translateSelection(std::move(backup), std::move(callbacks));
}

} // namespace vextil
