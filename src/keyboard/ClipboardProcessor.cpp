/*
 * Posts the copy and paste chords and turns a copied selection into the other keyboard layout.
 * convertSelection expects the caller to have taken the backup and the change count before
 * postCopy. It ends in exactly one of two ways: finish, or converted with the new text on the
 * clipboard.
 */
#include "keyboard/ClipboardProcessor.h"

#include "core/Text.h"
#include "keyboard/ApplicationDetector.h"
#include "keyboard/ContextValidator.h"
#include "platform/EventPoster.h"
#include "platform/Pasteboard.h"

namespace vextil {

ClipboardProcessor::ClipboardProcessor(EventPoster& poster, Pasteboard& pasteboard, const Workspace& workspace)
    : poster_(poster), pasteboard_(pasteboard), workspace_(workspace) {}

bool ClipboardProcessor::postChord(int64_t keyCode) {
    // Built afresh rather than from the held modifiers, so the keys of the user's hotkey do not
    // leak into the chord.
    uint64_t flags = EventFlags::Control | (poster_.currentModifierFlags() & EventFlags::CapsLock);
    // Ctrl+C would interrupt the program running in a terminal.
    if (ApplicationDetector::isTerminalFrontmost(workspace_)) flags |= EventFlags::Shift;
    // The key down decides the result; once it is posted, the outcome of the key up is not looked
    // at.
    if (!poster_.postKey(keyCode, true, flags, true)) return false;
    poster_.postKey(keyCode, false, flags, true);
    return true;
}

bool ClipboardProcessor::postCopy() { return postChord(copyKeyCode); }
bool ClipboardProcessor::postPaste() { return postChord(pasteKeyCode); }

void ClipboardProcessor::convertSelection(int64_t changeCountBefore, const PasteboardBackup& backup,
                                          const std::function<void()>& finish, const ResultHandler& converted) {
    // Nothing new was copied: the clipboard still holds the user's contents.
    if (pasteboard_.changeCount() <= changeCountBefore) return finish();

    const int64_t afterCopy = pasteboard_.changeCount();
    auto restoreAndFinish = [&] {
        pasteboard_.restore(backup, afterCopy);
        finish();
    };
    auto copied = pasteboard_.pasteboard().string();
    if (!copied || copied->empty()) return restoreAndFinish();
    *copied = text::nfc(*copied);
    if (!ContextValidator::validate(*copied, workspace_).isValid) return restoreAndFinish();

    // One direction is chosen for the whole text, from its normalised form.
    const bool fromRussian = layoutConverter_.isRussianText(*copied);
    std::string text = layoutConverter_.convert(*copied, fromRussian);
    auto written = pasteboard_.writeString(text);
    if (!written) return restoreAndFinish();

    // No restore happens on this path: the handler receives the backup and the count it needs to
    // do that after its paste.
    ProcessingResult result{true, "Text converted successfully", *copied, std::move(text), true, *written};
    converted(result, backup);
}

} // namespace vextil
