#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/KeyEvent.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "keyboard/PasteboardBackup.h"
#include "keyboard/PasteboardManager.h"

namespace vextil {

class EventPoster;
class Pasteboard;
class Workspace;

// What each selection action owns for its keystrokes: its own layout
// converter and the synthetic copy and paste chords; also the conversion step
// of the layout switch of the selection.
class ClipboardProcessor {
public:
    static constexpr int64_t copyKeyCode = 8;   // C
    static constexpr int64_t pasteKeyCode = 9;  // V

    struct ProcessingResult {
        bool success = false;
        std::string reason;
        std::optional<std::string> originalText;
        std::optional<std::string> convertedText;
        // The clipboard no longer holds the user's contents.
        bool clipboardWasChanged = false;
        // The change count right after our write, which a restore expects.
        int64_t changeCountAfterWrite = 0;
    };
    using ResultHandler = std::function<void(const ProcessingResult&, const PasteboardBackup&)>;

    ClipboardProcessor(EventPoster& poster, Pasteboard& pasteboard, const Workspace& workspace);

    // Ctrl+C, or Ctrl+Shift+C in a terminal; marked, Caps Lock as it stands.
    // False when the key down could not be posted.
    bool postCopy();
    bool postPaste();

    // After the synthetic copy: reads the copied text, checks it, converts it
    // and puts it on the clipboard, then hands it to `converted`. Every other
    // ending runs `finish`, writing the backup back whenever the copy changed
    // the clipboard.
    void convertSelection(int64_t changeCountBefore, const PasteboardBackup& backup,
                          const std::function<void()>& finish, const ResultHandler& converted);

    const QwertyJcukenLayoutConverter& layoutConverter() const { return layoutConverter_; }
    PasteboardManager& pasteboardManager() { return pasteboard_; }
    uint64_t magicUserData() const { return syntheticEventMarker; }

private:
    bool postChord(int64_t keyCode);

    QwertyJcukenLayoutConverter layoutConverter_;
    EventPoster& poster_;
    PasteboardManager pasteboard_;
    const Workspace& workspace_;
};

} // namespace vextil
