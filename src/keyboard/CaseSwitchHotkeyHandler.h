/*
 * Ties a configurable hotkey to the case switch: the base class loads and matches the chord, and
 * execute passes the callbacks to the processor this object owns.
 */
#pragma once
#include "keyboard/CaseSwitchProcessor.h"
#include "keyboard/ConfigurableHotkeyHandler.h"

namespace vextil {

// Switches the case of the selection on "caseSwitchHotkey" (default Shift+Control+Z).
class CaseSwitchHotkeyHandler final : public ConfigurableHotkeyHandler {
public:
    // The last value is the fallback key code, combined with Shift and Control when the parsed
    // text gives neither a lone modifier nor a key.
    static HandlerConfig handlerConfig() { return {"shift+control+z", "caseSwitchHotkey", "caseSwitch", 6}; }

    CaseSwitchHotkeyHandler(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter, Scheduler& scheduler,
                            EventPoster& poster, Pasteboard& pasteboard, const Workspace& workspace)
        : ConfigurableHotkeyHandler(handlerConfig(), defaults, settingsCenter, scheduler),
          processor_(poster, pasteboard, workspace, scheduler) {}

    void execute(HotkeyCallbacks callbacks) override { processor_.process(std::move(callbacks)); }
    CaseSwitchProcessor& processor() { return processor_; }

private:
    CaseSwitchProcessor processor_;
};

} // namespace vextil
