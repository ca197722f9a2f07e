#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/NotificationCenter.h"
#include "keyboard/HotkeyDefinition.h"
#include "keyboard/HotkeyHandler.h"
#include "platform/KeyboardTap.h"

namespace vextil {

class KeyValueStoreProtocol;
class Scheduler;

// A handler whose hotkey text lives in the settings and follows its changes
// one main-thread turn later.
class ConfigurableHotkeyHandler : public HotkeyHandler {
public:
    struct HandlerConfig {
        std::string defaultHotkey;
        std::string settingsKey;
        std::string identifier;
        std::optional<uint16_t> fallbackKeyCode;
    };

    // `settingsCenter` is where the store announces its changes.
    ConfigurableHotkeyHandler(HandlerConfig config, KeyValueStoreProtocol& defaults,
                              NotificationCenter& settingsCenter, Scheduler& scheduler);
    ~ConfigurableHotkeyHandler() override;
    ConfigurableHotkeyHandler(const ConfigurableHotkeyHandler&) = delete;
    ConfigurableHotkeyHandler& operator=(const ConfigurableHotkeyHandler&) = delete;

    const std::optional<HotkeyDefinition>& definition() const { return definition_; }
    const HandlerConfig& config() const { return config_; }
    KeyValueStoreProtocol& defaults() const { return *defaults_; }

    virtual void replaceDefaults(KeyValueStoreProtocol& defaults);
    // Stored text, else the default; an unparsable text keeps the last good definition.
    void reloadDefinition();
    // Any settings change: reload on the next main-thread turn.
    void userDefaultsDidChange();

    bool matches(const KeyEvent& event) const override;
    bool matchesModifier(ModifierKey modifier) const override;
    void execute(HotkeyCallbacks callbacks) override;

    // The key chord the tap must be able to withhold, when the hotkey is one.
    virtual std::optional<KeyChord> interceptedChord() const;
    // Runs after every reload of the definition.
    void setReloadHandler(std::function<void()> handler) { reloaded_ = std::move(handler); }

private:
    HandlerConfig config_;
    KeyValueStoreProtocol* defaults_;
    Scheduler& scheduler_;
    std::optional<HotkeyDefinition> definition_;
    std::function<void()> reloaded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ObserverToken settingsObserver_;
};

} // namespace vextil
