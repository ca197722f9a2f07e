#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "keyboard/ClipboardProcessor.h"
#include "keyboard/HotkeyCallbacks.h"

namespace vextil {

class Scheduler;

// Switches the case of the selection: all capitals become lower case,
// anything else upper case; copied, changed and pasted through the clipboard,
// whose old contents are put back.
class CaseSwitchProcessor {
public:
    static constexpr Seconds copyWait{0.1};
    static constexpr Seconds restoreDelay{0.2};
    // After the paste, how long the target may take to fetch the new text.
    static constexpr Seconds fetchTimeout{0.5};
    static constexpr size_t maxCharacters = 10000;

    struct CaseSwitchResult {
        bool success = false;
        std::string reason;  // "Invalid text selection", "Paste failed"
    };

    CaseSwitchProcessor(EventPoster& poster, Pasteboard& pasteboard, const Workspace& workspace,
                        Scheduler& scheduler);

    // Returns at once; the work goes on in deferred steps. Never suspends.
    void process(HotkeyCallbacks callbacks);

    bool isProcessing() const { return isProcessing_; }
    // The outcome of the last activation that got past the copy.
    const CaseSwitchResult& lastResult() const { return lastResult_; }
    void setSuccessSound(std::function<void()> play) { playSuccess_ = std::move(play); }

    // Upper case unless the text is all capitals.
    static std::string switchedCase(const std::string& text);

private:
    void handleCopy(int64_t countBefore, const PasteboardBackup& backup, const HotkeyCallbacks& callbacks);
    void end(const HotkeyCallbacks& callbacks, CaseSwitchResult result);

    ClipboardProcessor clipboardProcessor_;
    Scheduler& scheduler_;
    bool isProcessing_ = false;
    CaseSwitchResult lastResult_;
    std::function<void()> playSuccess_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
