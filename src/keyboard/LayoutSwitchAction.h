#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "keyboard/ClipboardProcessor.h"
#include "keyboard/HotkeyCallbacks.h"

namespace vextil {

class Accessibility;
class AccessibilityPermissionsMonitorProtocol;
class InputSourceManager;
class Scheduler;
struct FocusedElement;

// Converts the selected text between the two layouts in place: copied,
// converted, pasted, the matching input source selected and the user's
// clipboard put back. Every activation ends with resume, then completion.
class LayoutSwitchAction {
public:
    static constexpr Seconds debounce{0.5};
    static constexpr Seconds copyWait{0.15};
    static constexpr Seconds inputSourceDelay{0.2};
    static constexpr Seconds restoreDelay{0.1};
    static constexpr Seconds fetchTimeout{0.5};
    static constexpr Seconds accessibilityTimeout{0.25};

    struct Dependencies {
        EventPoster& poster;
        Pasteboard& pasteboard;
        Accessibility& accessibility;
        const Workspace& workspace;
        Scheduler& scheduler;
        const Clock& clock;
        InputSourceManager* inputSources = nullptr;
        const AccessibilityPermissionsMonitorProtocol* permissions = nullptr;
    };

    explicit LayoutSwitchAction(Dependencies deps);

    void perform(HotkeyCallbacks callbacks);

    std::optional<std::string> focusedElementRole();
    bool isTextInputRole(const std::string& role) const;
    bool hasSelectedText();

    void setSuccessSound(std::function<void()> play) { playSuccess_ = std::move(play); }

private:
    bool hasPermission() const;
    std::optional<FocusedElement> focusedElement();
    bool refusesActivation();
    void afterCopy(int64_t countBefore, const PasteboardBackup& backup, const HotkeyCallbacks& callbacks);
    void handleProcessingResult(const ClipboardProcessor::ProcessingResult& result, const PasteboardBackup& backup,
                                const HotkeyCallbacks& callbacks);
    void selectInputSource(const std::string& convertedText);
    std::string frontmostId() const;

    Dependencies deps_;
    ClipboardProcessor clipboardProcessor_;
    // Monotonic, so that a clock change cannot block or double an activation.
    std::optional<Seconds> lastActivationTime_;
    std::function<void()> playSuccess_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
