/*
 * Change counts drive the whole class: the count taken at construction shows whether the copy did
 * anything, and the one copiedText records is what restoreAfterCopy checks against, so copiedText
 * has to run first.
 */
#include "services/SelectionCopy.h"

#include "keyboard/ClipboardProcessor.h"
#include "keyboard/PasteboardManager.h"
#include "platform/Pasteboard.h"

namespace vextil {

SelectionCopy::SelectionCopy(Pasteboard& pasteboard)
    : SelectionCopy(pasteboard, PasteboardManager(pasteboard).backup()) {}

SelectionCopy::SelectionCopy(Pasteboard& pasteboard, PasteboardBackup backup)
    : pasteboard_(pasteboard), backup_(std::move(backup)), changeCountBefore_(pasteboard.changeCount()) {}

bool SelectionCopy::post(ClipboardProcessor& chords, Seconds wait, std::function<void()> copied) {
    if (!chords.postCopy()) return false;
    pasteboard_.waitForChange(changeCountBefore_, wait, [copied = std::move(copied)](bool) { copied(); });
    return true;
}

std::optional<std::string> SelectionCopy::copiedText() {
    const int64_t afterCopy = pasteboard_.changeCount();
    // With a count of 7 before the copy, 7 now means nothing was copied, and 8 or more is taken as
    // the copy's work.
    if (afterCopy <= changeCountBefore_) return std::nullopt;
    changeCountAfterCopy_ = afterCopy;
    return pasteboard_.string();
}

void SelectionCopy::restoreAfterCopy() {
    if (changeCountAfterCopy_) restore(*changeCountAfterCopy_);
}

void SelectionCopy::restore(int64_t ours) { PasteboardManager(pasteboard_).restore(backup_, ours); }

} // namespace vextil
