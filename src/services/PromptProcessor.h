#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "keyboard/ClipboardProcessor.h"
#include "keyboard/PromptProcessing.h"
#include "model/SoundPlayerProtocol.h"
#include "services/OpenAIServiceProtocol.h"

namespace vextil {

class Accessibility;
class AccessibilityPermissionsMonitorProtocol;
class NotificationCenter;
class Scheduler;
struct FocusedElement;

// Runs one AI prompt on the selection: copies it, sends the prompt filled with
// it, and pastes the answer in place, or leaves the answer on the clipboard
// when the focused element cannot take a paste or the focus moved. Every run
// that is accepted posts "startProcessing" and "stopProcessing" and ends with
// resume, then completion, exactly once. Main thread only.
class PromptProcessor final : public PromptProcessing {
public:
    static constexpr const char* startProcessingNotification = "startProcessing";
    static constexpr const char* stopProcessingNotification = "stopProcessing";
    static constexpr Seconds copyWait{0.1};
    static constexpr Seconds restoreDelay{0.05};
    // After the paste, how long the target may take to fetch the answer.
    static constexpr Seconds fetchTimeout{0.5};
    static constexpr Seconds accessibilityTimeout{0.25};

    struct ProcessingResult {
        bool success = false;
        std::string reason;                       // failure
        std::optional<std::string> originalText;  // the copied text, when there was one
        std::string processedText;                // success: the answer
        std::string model;                        // success: the prompt's model

        static ProcessingResult succeeded(std::string original, std::string processed, std::string model) {
            return {true, {}, std::move(original), std::move(processed), std::move(model)};
        }
        static ProcessingResult failed(std::string reason, std::optional<std::string> original) {
            return {false, std::move(reason), std::move(original), {}, {}};
        }
    };

    struct Dependencies {
        EventPoster& poster;
        Pasteboard& pasteboard;
        const Workspace& workspace;
        Accessibility& accessibility;
        const AccessibilityPermissionsMonitorProtocol* permissions;  // none: granted
        Scheduler& scheduler;
        NotificationCenter& notifications;  // where the processing state is announced
        SoundPlayerProtocol& sounds;
        OpenAIServiceProtocol& chat;
    };

    explicit PromptProcessor(Dependencies deps);
    ~PromptProcessor() override;
    PromptProcessor(const PromptProcessor&) = delete;
    PromptProcessor& operator=(const PromptProcessor&) = delete;

    void process(const PromptModel& prompt, HotkeyCallbacks callbacks) override;

    bool isProcessing() const { return isProcessing_; }
    // How the last accepted run ended; none when it ended without a result.
    const std::optional<ProcessingResult>& lastResult() const { return lastResult_; }
    bool canPasteIntoFocusedElement();

private:
    struct ProcessingContext;
    using ContextPtr = std::shared_ptr<ProcessingContext>;

    void handleCopiedText(const ContextPtr& context);
    void handleResult(const ChatResult& result, const ContextPtr& context);
    void pasteResult(const std::string& answer, const ContextPtr& context);
    void leaveResultOnPasteboard(const std::string& answer, const ContextPtr& context);
    void fail(const ContextPtr& context, std::string reason);
    void end(const ContextPtr& context, std::optional<ProcessingResult> result);
    std::optional<FocusedElement> focusedElement();

    Dependencies deps_;
    ClipboardProcessor clipboardProcessor_;
    bool isProcessing_ = false;
    std::optional<ProcessingResult> lastResult_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
