/*
 * Keeps a hotkey definition in step with its settings text and compares key events with it. The
 * constructor loads the definition and then listens for settings changes, each of which queues a
 * reload on the main thread. A definition is either a lone modifier, answered by matchesModifier,
 * or a key chord, answered by matches and interceptedChord.
 */
#include "keyboard/ConfigurableHotkeyHandler.h"

#include "core/HotkeyParser.h"
#include "core/Scheduler.h"
#include "model/KeyValueStoreProtocol.h"

namespace vextil {

namespace {

// Tried in order: a lone modifier, a key with its flags, the configured fallback key with Shift
// and Control, and at last Option alone. With fallback code 6, a text that parses to neither a key
// nor a lone modifier becomes Shift+Control plus key 6.
std::optional<HotkeyDefinition> definitionFrom(const ParsedHotkey& parsed,
                                               const ConfigurableHotkeyHandler::HandlerConfig& config) {
    if (parsed.isSingleModifier && parsed.modifierType)
        return HotkeyDefinition{std::nullopt, flagMask(*parsed.modifierType), config.identifier, true,
                                parsed.modifierType};
    if (parsed.keyCode)
        return HotkeyDefinition{parsed.keyCode, parsed.flags, config.identifier, false, std::nullopt};
    if (config.fallbackKeyCode)
        return HotkeyDefinition{config.fallbackKeyCode, EventFlags::Shift | EventFlags::Control, config.identifier,
                                false, std::nullopt};
    return HotkeyDefinition{std::nullopt, EventFlags::Option, config.identifier, true, ModifierKey::Option};
}

} // namespace

ConfigurableHotkeyHandler::ConfigurableHotkeyHandler(HandlerConfig config, KeyValueStoreProtocol& defaults,
                                                     NotificationCenter& settingsCenter, Scheduler& scheduler)
    : config_(std::move(config)), defaults_(&defaults), scheduler_(scheduler) {
    reloadDefinition();
    // Runs on whichever thread announces the change, so the callback merely queues the reload.
    settingsObserver_ = settingsCenter.observe(settingsDidChangeNotification, Delivery::PosterThread,
                                               [this](const Notification&) { userDefaultsDidChange(); });
}

ConfigurableHotkeyHandler::~ConfigurableHotkeyHandler() = default;

void ConfigurableHotkeyHandler::replaceDefaults(KeyValueStoreProtocol& defaults) {
    // The observer stays on the notification centre given to the constructor.
    defaults_ = &defaults;
    reloadDefinition();
}

void ConfigurableHotkeyHandler::reloadDefinition() {
    const std::string text = defaults_->string(config_.settingsKey).value_or(config_.defaultHotkey);
    auto parsed = HotkeyParser::parse(text);
    // An unparsable stored text gives way to the default; the previous definition stays in force
    // if that does not parse either.
    if (!parsed) parsed = HotkeyParser::parse(config_.defaultHotkey);
    if (parsed) definition_ = definitionFrom(*parsed, config_);
    if (reloaded_) reloaded_();
}

void ConfigurableHotkeyHandler::userDefaultsDidChange() {
    // The queued task may run after the handler is destroyed, and must not touch it then.
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postMain([this, alive] {
        if (alive.lock()) reloadDefinition();
    });
}

bool ConfigurableHotkeyHandler::matches(const KeyEvent& event) const {
    if (!definition_ || definition_->isSingleModifier || !definition_->keyCode) return false;
    if (event.keyCode != *definition_->keyCode) return false;
    // Bits outside the Modifiers mask are ignored, but those inside must agree exactly, so an
    // extra held modifier prevents a match.
    return (event.flags & EventFlags::Modifiers) == (definition_->flags & EventFlags::Modifiers);
}

bool ConfigurableHotkeyHandler::matchesModifier(ModifierKey modifier) const {
    return definition_ && definition_->isSingleModifier && definition_->modifierType == modifier;
}

void ConfigurableHotkeyHandler::execute(HotkeyCallbacks callbacks) { callbacks.callCompletion(); }

std::optional<KeyChord> ConfigurableHotkeyHandler::interceptedChord() const {
    if (!definition_ || definition_->isSingleModifier || !definition_->keyCode) return std::nullopt;
    // Masked as in matches, so the chord to withhold is the same one that triggers the action.
    return KeyChord{*definition_->keyCode, definition_->flags & EventFlags::Modifiers};
}

} // namespace vextil
