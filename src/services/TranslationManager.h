#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "keyboard/ClipboardProcessor.h"
#include "keyboard/TranslationFlow.h"
#include "model/SoundPlayerProtocol.h"
#include "services/DeepLClientProtocol.h"

namespace vextil {

class Accessibility;
class AccessibilityPermissionsMonitorProtocol;
class Scheduler;
struct FocusedElement;

// Translates the selection: copies it, has it translated, and pastes the
// translation over it, or leaves the translation on the clipboard when the
// focused element takes no text or the focus moved. Every run ends with
// resume, the busy flag cleared and completion, exactly once. Main thread only.
class TranslationManager final : public TranslationFlow {
public:
    static constexpr Seconds copyWait{0.1};
    static constexpr Seconds restoreDelay{0.1};
    // After the paste, how long the target may take to fetch the translation.
    static constexpr Seconds fetchTimeout{0.5};
    static constexpr Seconds accessibilityTimeout{0.25};
    static constexpr size_t maxCharacters = 5000;

    struct TranslationResult {
        enum class Kind { success, failure, clipboardFallback };
        Kind kind = Kind::failure;
        std::string reason;                       // failure; "Saved to clipboard" for the fallback
        std::optional<std::string> originalText;  // the trimmed copied text, when one was read
        std::string translatedText;
        std::string targetLanguage;               // success
    };

    struct Dependencies {
        EventPoster& poster;
        Pasteboard& pasteboard;
        const Workspace& workspace;
        Accessibility& accessibility;
        const AccessibilityPermissionsMonitorProtocol* permissions;  // none: granted
        Scheduler& scheduler;
        SoundPlayerProtocol& sounds;
        DeepLClientProtocol& deepLClient;
    };

    explicit TranslationManager(Dependencies deps);
    ~TranslationManager() override;
    TranslationManager(const TranslationManager&) = delete;
    TranslationManager& operator=(const TranslationManager&) = delete;

    bool isProcessing() const override { return isProcessing_; }
    void setProcessing(bool processing) override { isProcessing_ = processing; }
    void translateSelection(PasteboardBackup backup, HotkeyCallbacks callbacks) override;

    // How the last run ended; none when it ended without a result.
    const std::optional<TranslationResult>& lastResult() const { return lastResult_; }

    std::optional<FocusedElement> focusedElement();
    bool isFocusedElementEditable(const std::optional<FocusedElement>& element) const;
    std::optional<std::string> focusIdentifier();

private:
    struct TranslationContext;
    using ContextPtr = std::shared_ptr<TranslationContext>;

    void readCopiedText(const ContextPtr& context);
    void handleTranslation(const DeepLResult& result, const ContextPtr& context);
    void paste(const std::string& translated, const std::string& targetLanguage, const ContextPtr& context);
    void leaveOnClipboard(const std::string& translated, const ContextPtr& context);
    void fail(const ContextPtr& context, std::string reason);
    void end(const ContextPtr& context, std::optional<TranslationResult> result);

    Dependencies deps_;
    ClipboardProcessor clipboardProcessor_;
    bool isProcessing_ = false;
    std::optional<TranslationResult> lastResult_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
