#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"

namespace vextil {

class NotificationCenter;

// A span of text in user-perceived characters.
struct TextRange {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// What is known of the focused element. Roles use the accessibility role
// names the text actions are written in: "AXTextField", "AXTextArea",
// "AXSecureTextField", "AXComboBox", "AXSearchField", "AXStaticText",
// "AXGroup", others as "AX" + the desktop's role name.
struct FocusedElement {
    std::string role;
    std::string platformRole;               // the desktop's own role name
    bool isSecure = false;                  // a password field
    // Whole text; absent when not text or longer than any feature reads
    // (then characterCount, caret and selectedRange count code points).
    std::optional<std::string> value;
    int64_t characterCount = 0;
    std::optional<std::string> selectedText;
    std::optional<TextRange> selectedRange;
    std::optional<int64_t> caret;
    bool isSelectedTextSettable = false;
    bool isValueSettable = false;
    std::optional<std::string> url;         // the document's address, where offered
    std::string focusedWindowTitle;
    std::vector<std::string> windowTitles;  // the application's windows, in order
    int64_t processId = 0;
    uint64_t focusGeneration = 0;           // the focus this snapshot belongs to
    // When the newest text or caret change this snapshot has read was
    // announced (monotonic seconds; for a new focus, when it was read).
    double textChangedAt = 0;
};

// The focused UI element of the desktop. The cached reads are safe on the
// key path (no round trip); the others may wait, bounded, and must not be
// called there.
class Accessibility {
public:
    // Posted (main thread) when the focused element changed; userInfo
    // {"generation": uint64_t}.
    static constexpr const char* focusDidChange = "accessibilityFocusDidChange";

    virtual ~Accessibility() = default;

    // Whether the program may observe and drive the desktop. `prompt` asks the
    // desktop to turn its accessibility support on where it can.
    virtual bool isTrusted(bool prompt) = 0;

    // A fresh snapshot of the focused element, or none when nothing has the
    // focus or the answer did not come within `timeout`.
    virtual std::optional<FocusedElement> focusedElement(Seconds timeout) = 0;
    // The text of the focused element for a range, fresh.
    virtual std::optional<std::string> stringForRange(TextRange range, Seconds timeout) = 0;

    // The tracker's latest snapshot; none when nothing is known.
    virtual std::optional<FocusedElement> cachedFocusedElement() const = 0;
    // Whether the focused element is a password field, from the tracker.
    virtual bool cachedIsSecure() const = 0;
    // Grows at every focus change.
    virtual uint64_t focusGeneration() const = 0;
    // The focus generation the tracker's snapshot (and cachedIsSecure) belongs
    // to; 0 when the tracker has read nothing. Cheap, for the key path.
    virtual uint64_t cachedFocusGeneration() const { return 0; }
    // Whether the tracker's focused element is editable text (not a password
    // field). Cheap, for the key path; a change comes with focusDidChange.
    virtual bool cachedIsEditableText() const {
        auto element = cachedFocusedElement();
        return element && !element->isSecure && element->isValueSettable;
    }
    // The tracker's snapshot once it has read every text change it was told
    // of, and one announced at `changedSince` (monotonic seconds) or later:
    // at once when it is up to date, else after at most `maxWait`. Unlike
    // focusedElement it asks the application nothing, so an application
    // that answers late cannot hold up the caller. None when nothing is
    // tracked or the snapshot did not catch up in time.
    virtual std::optional<FocusedElement> settledFocusedElement(Seconds maxWait, double changedSince = 0) {
        (void)maxWait;
        auto element = cachedFocusedElement();
        if (element && element->textChangedAt < changedSince) return std::nullopt;
        return element;
    }

    virtual NotificationCenter& notifications() = 0;
};

} // namespace vextil
