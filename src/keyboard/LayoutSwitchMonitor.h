#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "keyboard/InputSourceManager.h"

namespace vextil {

// Watches the desktop's own input-source shortcuts that the hub lets pass and,
// when the desktop did not switch within 0.2 s, switches itself. Main thread.
class LayoutSwitchMonitor {
public:
    struct SystemLayoutHotkey {
        enum class Kind { Custom, CmdSpace, CtrlSpace, CtrlShiftSpace };
        Kind kind = Kind::CmdSpace;
        uint64_t flags = 0;     // Custom only
        uint16_t keyCode = 0;   // Custom only

        // Whether a key down with these modifiers (masked to EventFlags::Modifiers) matches.
        bool matches(uint64_t modifiers, int64_t keyCode) const;
        // The chord the shortcut stands for.
        uint64_t chordModifiers() const;
        uint16_t chordKeyCode() const;
    };

    LayoutSwitchMonitor(InputSourceManager& inputSources, Scheduler& scheduler, const Clock& clock);
    ~LayoutSwitchMonitor();
    LayoutSwitchMonitor(const LayoutSwitchMonitor&) = delete;
    LayoutSwitchMonitor& operator=(const LayoutSwitchMonitor&) = delete;

    const std::vector<SystemLayoutHotkey>& supportedHotkeys() const { return supportedHotkeys_; }
    // The first supported shortcut that a key down matches.
    std::optional<SystemLayoutHotkey> match(uint64_t flags, int64_t keyCode) const;

    void hotkeyPressed(const SystemLayoutHotkey& hotkey);
    void validateSwitch();
    void forceSwitch();
    void reset();

    bool isMonitoring() const { return isMonitoring_; }

private:
    bool isBoundToSourceSwitching(const SystemLayoutHotkey& hotkey) const;

    InputSourceManager& inputSources_;
    Scheduler& scheduler_;
    const Clock& clock_;
    bool isMonitoring_ = false;
    std::optional<std::string> layoutBeforeHotkey_;
    std::optional<SystemLayoutHotkey> detectedHotkey_;
    double hotkeyPressTime_ = 0;
    double lastValidationTime_ = -1e9;
    std::vector<SystemLayoutHotkey> supportedHotkeys_;
    TaskHandlePtr pendingValidation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
