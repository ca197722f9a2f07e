/*
 * Routes one hotkey press to one of three conversions. An excluded application stops it first;
 * then a word held by the token tracker goes to the host, or to the tracker itself; with no such
 * word the selection is converted through the clipboard.
 */
#include "keyboard/LayoutSwitchHotkeyHandler.h"

#include "engine/TokenTracker.h"
#include "keyboard/HotkeyDispatch.h"
#include "platform/Workspace.h"

namespace vextil {

LayoutSwitchHotkeyHandler::LayoutSwitchHotkeyHandler(KeyValueStoreProtocol& defaults,
                                                     NotificationCenter& settingsCenter, Scheduler& scheduler,
                                                     LayoutSwitchAction::Dependencies action,
                                                     TokenTracker* tokenTracker,
                                                     ExclusionServiceFactory exclusionFactory, HotkeyHost* host)
    : ConfigurableHotkeyHandler(handlerConfig(), defaults, settingsCenter, scheduler),
      layoutSwitchAction_(action), workspace_(action.workspace), tokenTracker_(tokenTracker), host_(host),
      exclusionFactory_(std::move(exclusionFactory)) {
    if (exclusionFactory_) exclusionService_ = exclusionFactory_(defaults);
}

// The old exclusion service was built over the previous store, so it is replaced together with the
// base class's store.
void LayoutSwitchHotkeyHandler::replaceDefaults(KeyValueStoreProtocol& defaults) {
    ConfigurableHotkeyHandler::replaceDefaults(defaults);
    if (exclusionFactory_) exclusionService_ = exclusionFactory_(defaults);
}

bool LayoutSwitchHotkeyHandler::isExcludedFrontmost() {
    if (!exclusionService_) return false;
    auto app = workspace_.frontmostApplication();
    // A missing application and an empty identifier share one placeholder, so the service is never
    // asked about an empty string.
    const std::string id = app && !app->bundleIdentifier.empty() ? app->bundleIdentifier : "unknown";
    // The service is told of the application only when it differs from the one it holds.
    if (id != exclusionService_->currentAppBundleID()) exclusionService_->updateCurrentApp(id);
    return exclusionService_->isExcluded(id);
}

void LayoutSwitchHotkeyHandler::execute(HotkeyCallbacks callbacks) {
    if (isExcludedFrontmost()) return callbacks.callCompletion();
    if (tokenTracker_) {
        tokenTracker_->hasToken();  // starts afresh when the application changed
        if (!tokenTracker_->tokenText().empty()) {
            // The executor's keystrokes carry the marker: no suspend. The hub
            // types it as it types a replacement, after the hold is in effect.
            if (host_ && host_->convertTypedWord([callbacks](bool) { callbacks.finish(); })) return;
            // Reached without a host, or when the host declines by returning false.
            tokenTracker_->forceConvert([callbacks](bool) { callbacks.finish(); });
            return;
        }
    }
    layoutSwitchAction_.perform(std::move(callbacks));
}

} // namespace vextil
