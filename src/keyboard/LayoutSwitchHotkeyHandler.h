/*
 * Declares the hotkey handler that joins the configurable hotkey base to the layout conversion. It
 * owns the conversion action and the exclusion service, and borrows the workspace, tracker and
 * host, which must outlive it.
 */
#pragma once
#include <functional>
#include <memory>

#include "keyboard/ConfigurableHotkeyHandler.h"
#include "keyboard/ExclusionServiceProtocol.h"
#include "keyboard/LayoutSwitchAction.h"

namespace vextil {

class HotkeyHost;
class TokenTracker;

// On "layoutSwitchHotkey" (default a lone Option): converts the word just
// typed, or else the selection; nothing in an excluded application.
class LayoutSwitchHotkeyHandler final : public ConfigurableHotkeyHandler {
public:
    static HandlerConfig handlerConfig() { return {"option", "layoutSwitchHotkey", "layoutSwitch", std::nullopt}; }
    // Builds the exclusion service over a settings store.
    using ExclusionServiceFactory = std::function<std::unique_ptr<ExclusionServiceProtocol>(KeyValueStoreProtocol&)>;

    LayoutSwitchHotkeyHandler(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter,
                              Scheduler& scheduler, LayoutSwitchAction::Dependencies action,
                              TokenTracker* tokenTracker, ExclusionServiceFactory exclusionFactory = {},
                              HotkeyHost* host = nullptr);

    void replaceDefaults(KeyValueStoreProtocol& defaults) override;
    void execute(HotkeyCallbacks callbacks) override;

    LayoutSwitchAction& layoutSwitchAction() { return layoutSwitchAction_; }
    // Null when no factory was given. The pointer does not survive replaceDefaults, which builds a
    // new service.
    ExclusionServiceProtocol* exclusionService() { return exclusionService_.get(); }

private:
    bool isExcludedFrontmost();

    LayoutSwitchAction layoutSwitchAction_;
    const Workspace& workspace_;
    // May be null; then execute goes straight to the selection.
    TokenTracker* tokenTracker_;
    HotkeyHost* host_;
    // Kept after construction because replaceDefaults builds the service again. When empty there
    // is no service, and no application is excluded.
    ExclusionServiceFactory exclusionFactory_;
    std::unique_ptr<ExclusionServiceProtocol> exclusionService_;
};

} // namespace vextil
