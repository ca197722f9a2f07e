#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/KeyEvent.h"
#include "core/Scheduler.h"
#include "platform/Accessibility.h"
#include "platform/EventPoster.h"

namespace vextil {

// Continues Markdown-style lists on Return: after "- milk" it types a new
// line and "- ", after "3. eggs" a new line and "4. "; Return on an empty item
// erases the marker and makes a plain new line. The text around the caret
// comes from one snapshot of the focused element, the focus tracker's; the
// answer is posted as synthetic keys.
class ListContinuationManager {
public:
    using Closure = std::function<void()>;
    // Text is a list of user-perceived characters.
    using Characters = std::vector<std::string>;
    // The element's text for a range, as reconcileCaret reads it.
    using RangeReader = std::function<std::optional<std::string>(TextRange)>;

    // A line recognised as a list item.
    struct ListPrefix {
        size_t prefixLength = 0;  // characters of indent, marker and separator
        std::string nextPrefix;   // what to type on the new line
        bool isEmptyItem = false; // nothing follows the marker
        bool operator==(const ListPrefix&) const = default;
    };
    // Text near the caret, and the caret inside it.
    struct CaretContext {
        Characters text;
        size_t caret = 0;
    };
    // The caret's line and the caret's column in it.
    struct CaretLine {
        std::string text;
        size_t caretColumn = 0;
    };

    static constexpr int64_t returnKeyCode = 36;
    static constexpr int64_t deleteKeyCode = 51;
    static constexpr size_t maximumValueLength = 4000;
    // The X11 tap holds the user's Return while it waits for the verdict,
    // and lets it through after 0.3 s: from its timestamp on, the snapshot
    // may take this long to catch up, and the Return is taken only this
    // early, so that a Return let through is never answered as well.
    static constexpr Seconds snapshotWait{0.2};
    static constexpr Seconds answerWithin{0.25};
    // How long after its verdict the answer is typed (see handleReturn).
    static constexpr Seconds answerDelay{0.01};

    ListContinuationManager(Accessibility& accessibility, EventPoster& poster, Scheduler& scheduler,
                            const Clock& clock, std::function<bool()> hasPermissions);

    // The user's Return key down; true when it is replaced (the hub deletes
    // the user's Return), false when it must reach the application unchanged.
    // The replacement keys are posted answerDelay later, on the main thread,
    // with suspend/resume turning the hub's tap off and on around them; a
    // Return that comes before they are out passes.
    bool handleReturn(const KeyEvent& event, const Closure& suspend, const Closure& resume);

    // A key down that reached the application: the text read for the next
    // Return must have caught up with it.
    void noteKeyReachedApplication(const KeyEvent& event) { lastKeyAt_ = event.timestamp; }

    // Run after a Return was taken; the hub resets its typed-word tracker here,
    // so the word before the Return is no longer "the last word".
    void setReturnTakenHandler(Closure handler) { returnTaken_ = std::move(handler); }

    // Steps, public for tests. The caret is reconciled with the ranges of
    // the same snapshot unless a test gives its own reader.
    std::optional<CaretContext> textAroundCaret(const FocusedElement& element);
    static size_t reconcileCaret(const Characters& text, int64_t location, const RangeReader& readRange);
    static std::optional<int64_t> caretLocation(const FocusedElement& element);
    static size_t offsetIgnoringLoneNewlines(int64_t units, const Characters& text);
    static CaretLine currentLine(const Characters& text, size_t caret);
    static std::optional<ListPrefix> nextListPrefix(std::string_view line);
    // The characters without their lone line feeds (a "\n" with no "\n"
    // right before or after it).
    static Characters removingLoneNewlines(const Characters& text);

private:
    class Posting;
    void postAnswer(const ListPrefix& item, uint64_t returnFlags, const Closure& suspend, const Closure& resume);
    bool continueList(const ListPrefix& item, uint64_t returnFlags, Posting& posting);
    bool endList(const ListPrefix& item, uint64_t returnFlags, Posting& posting);

    bool verdictStillOpen(const KeyEvent& event) const;

    Accessibility& accessibility_;
    EventPoster& poster_;
    Scheduler& scheduler_;
    const Clock& clock_;
    std::function<bool()> hasPermissions_;
    Closure returnTaken_;
    bool isHandlingReturn_ = false;
    double lastKeyAt_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
