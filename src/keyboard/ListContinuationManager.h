#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyEvent.h"
#include "platform/Accessibility.h"
#include "platform/EventPoster.h"

namespace vextil {

// Continues Markdown-style lists on Return: after "- milk" it types a new
// line and "- ", after "3. eggs" a new line and "4. "; Return on an empty item
// erases the marker and makes a plain new line. The text around the caret is
// read from the focused element; the answer is posted as synthetic keys.
class ListContinuationManager {
public:
    using Closure = std::function<void()>;
    // Text is a list of user-perceived characters.
    using Characters = std::vector<std::string>;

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

    ListContinuationManager(Accessibility& accessibility, EventPoster& poster,
                            std::function<bool()> hasPermissions);

    // The user's Return key down; true when it was replaced (the hub deletes
    // the user's Return), false when it must reach the application unchanged.
    // suspend/resume turn the hub's tap off and on around the posted keys.
    bool handleReturn(const KeyEvent& event, const Closure& suspend, const Closure& resume);

    // Run after a Return was taken; the hub resets its typed-word tracker here,
    // so the word before the Return is no longer "the last word".
    void setReturnTakenHandler(Closure handler) { returnTaken_ = std::move(handler); }

    // Steps, public for tests.
    std::optional<CaretContext> textAroundCaret(const FocusedElement& element);
    size_t reconcileCaret(const Characters& text, int64_t location);
    static std::optional<int64_t> caretLocation(const FocusedElement& element);
    static size_t offsetIgnoringLoneNewlines(int64_t units, const Characters& text);
    static CaretLine currentLine(const Characters& text, size_t caret);
    static std::optional<ListPrefix> nextListPrefix(std::string_view line);
    // The characters without their lone line feeds (a "\n" with no "\n"
    // right before or after it).
    static Characters removingLoneNewlines(const Characters& text);

private:
    class Posting;
    bool continueList(const ListPrefix& item, uint64_t returnFlags, Posting& posting);
    bool endList(const ListPrefix& item, uint64_t returnFlags, Posting& posting);

    Accessibility& accessibility_;
    EventPoster& poster_;
    std::function<bool()> hasPermissions_;
    Closure returnTaken_;
    bool isHandlingReturn_ = false;
};

} // namespace vextil
