#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "keyboard/PasteboardBackup.h"

namespace vextil {

class ClipboardProcessor;
class Pasteboard;

// The synthetic copy of the selection in one run of an action that replaces
// it: the user's clipboard saved before the copy, the text the copy put
// there, and the user's contents given back only while the clipboard still
// holds what the run put there. Needs only the clipboard, so a run can still
// give the contents back after its owner is gone. Main thread only.
class SelectionCopy {
public:
    // Saves the clipboard now, then the change count it belongs to.
    explicit SelectionCopy(Pasteboard& pasteboard);
    // With the backup the caller took just before.
    SelectionCopy(Pasteboard& pasteboard, PasteboardBackup backup);

    // Posts the copy chord and calls `copied` once the clipboard changed or
    // `wait` passed. False, and no call, when the chord could not be posted.
    bool post(ClipboardProcessor& chords, Seconds wait, std::function<void()> copied);

    // What the copy put on the clipboard. None when it changed nothing (with
    // nothing selected, the user's earlier contents must not be used) or
    // left no text.
    std::optional<std::string> copiedText();

    // After a failure: the user's contents back, when the copy changed the
    // clipboard and nothing else changed it since.
    void restoreAfterCopy();
    // After our own write: the user's contents back while the clipboard
    // still has the change count `ours` of that write.
    void restore(int64_t ours);

private:
    Pasteboard& pasteboard_;
    PasteboardBackup backup_;
    int64_t changeCountBefore_ = 0;
    // Set once the copy changed the clipboard: a restore expects this count.
    std::optional<int64_t> changeCountAfterCopy_;
};

} // namespace vextil
