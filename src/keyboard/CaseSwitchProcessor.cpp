/*
 * Changes the case of the selected text by a round trip through the clipboard: back up, post the
 * copy chord, wait for a change, write the new text, post the paste chord and restore later.
 * process starts the chain and handleCopy takes over when the wait ends. The deferred steps carry
 * the backup and the change counts with them as captures, and isProcessing_ turns away a second
 * activation until the paste is posted or the run ends.
 */
#include "keyboard/CaseSwitchProcessor.h"

#include "core/Scheduler.h"
#include "core/Text.h"
#include "engine/CasePattern.h"
#include "platform/Pasteboard.h"

namespace vextil {

namespace {
const char* const invalidSelection = "Invalid text selection";
}

CaseSwitchProcessor::CaseSwitchProcessor(EventPoster& poster, Pasteboard& pasteboard, const Workspace& workspace,
                                         Scheduler& scheduler)
    : clipboardProcessor_(poster, pasteboard, workspace), scheduler_(scheduler) {}

std::string CaseSwitchProcessor::switchedCase(const std::string& text) {
    return casePattern(text) == CasePattern::Uppercase ? text::toLower(text) : text::toUpper(text);
}

void CaseSwitchProcessor::end(const HotkeyCallbacks& callbacks, CaseSwitchResult result) {
    // Cleared before the completion runs, so a completion that starts a new activation is not
    // turned away.
    isProcessing_ = false;
    lastResult_ = std::move(result);
    callbacks.callCompletion();
}

void CaseSwitchProcessor::process(HotkeyCallbacks callbacks) {
    if (isProcessing_) return callbacks.callCompletion();
    isProcessing_ = true;
    auto& clipboard = clipboardProcessor_.pasteboardManager();
    PasteboardBackup backup = clipboard.backup();
    // Taken before the copy chord, so that a higher count later shows that the clipboard changed.
    const int64_t countBefore = clipboard.changeCount();

    if (!clipboardProcessor_.postCopy()) {
        // Nothing was copied, so there is nothing to put back.
        callbacks.callResume();
        isProcessing_ = false;
        return callbacks.callCompletion();
    }
    // The wait may outlast this object; the weak pointer then fails to lock and the callbacks are
    // finished without touching a member.
    std::weak_ptr<bool> alive = alive_;
    clipboard.pasteboard().waitForChange(countBefore, copyWait, [this, alive, countBefore, backup, callbacks](bool) {
        if (alive.lock()) return handleCopy(countBefore, backup, callbacks);
        callbacks.finish();
    });
}

void CaseSwitchProcessor::handleCopy(int64_t countBefore, const PasteboardBackup& backup,
                                     const HotkeyCallbacks& callbacks) {
    auto& clipboard = clipboardProcessor_.pasteboardManager();
    const int64_t afterCopy = clipboard.changeCount();
    if (afterCopy <= countBefore) {
        callbacks.callResume();
        return end(callbacks, {false, invalidSelection});
    }
    // `expected` is the count of the latest change this run knows of: afterCopy until our own
    // write succeeds, *written after it.
    auto giveBack = [&](int64_t expected, CaseSwitchResult result) {
        callbacks.callResume();
        clipboard.restore(backup, expected);
        end(callbacks, std::move(result));
    };
    auto copied = clipboard.pasteboard().string();
    if (!copied || copied->empty() || text::characterCount(*copied) > maxCharacters)
        return giveBack(afterCopy, {false, invalidSelection});

    const std::string original = text::nfc(*copied);
    const std::string switched = switchedCase(original);
    // Text without case, such as "123", comes out the same, which counts as success without a
    // paste.
    if (switched == original) return giveBack(afterCopy, {true, {}});

    auto written = clipboard.writeString(switched);
    if (!written) return giveBack(afterCopy, {false, "Paste failed"});
    if (!clipboardProcessor_.postPaste()) return giveBack(*written, {false, "Paste failed"});

    callbacks.callResume();
    isProcessing_ = false;
    std::weak_ptr<bool> alive = alive_;
    Pasteboard* pasteboard = &clipboard.pasteboard();
    const int64_t ours = *written;
    // The restore waits 0.2 s and then up to 0.5 s for the fetch, so that the target can read the
    // new text before the old contents return.
    scheduler_.postMainAfter(restoreDelay, [this, alive, pasteboard, ours, backup, callbacks] {
        pasteboard->waitForFetch(fetchTimeout, [this, alive, pasteboard, ours, backup, callbacks](bool) {
            // Done through a temporary manager before the alive check, because the clipboard must
            // be given back even when this object and its own manager are gone.
            PasteboardManager(*pasteboard).restore(backup, ours);
            if (!alive.lock()) return callbacks.callCompletion();
            if (playSuccess_) playSuccess_();
            lastResult_ = {true, {}};
            callbacks.callCompletion();
        });
    });
}

} // namespace vextil
