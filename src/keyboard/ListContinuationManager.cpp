#include "keyboard/ListContinuationManager.h"

#include <unicode/regex.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/Text.h"

namespace vextil {
namespace {

constexpr int64_t probeLength = 30;
constexpr int probeMissLimit = 3;
constexpr int64_t searchRadius = 150;
constexpr size_t contextBefore = 300;
constexpr size_t contextAfter = 50;

std::unique_ptr<icu::RegexPattern> compilePattern(const char* pattern, const char* what) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        std::fprintf(stderr, "Invalid %s regex pattern: %s\n", what, u_errorName(status));
        std::abort();
    }
    return compiled;
}

const icu::RegexPattern& numberedRegex() {
    static const auto pattern = compilePattern(R"(^(\s*)(0*)(\d+)\.\s(.*)$)", "numbered");
    return *pattern;
}

const icu::RegexPattern& bulletRegex() {
    static const auto pattern = compilePattern(R"(^(\s*)(-)\s(.*)$)", "bullet");
    return *pattern;
}

// The groups of the first match of pattern in line, UTF-8; none without a match.
std::optional<std::vector<std::string>> firstMatch(const icu::RegexPattern& pattern,
                                                   std::string_view line) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
        std::string group;
        matcher->group(g, status).toUTF8String(group);
        if (U_FAILURE(status)) return std::nullopt;
        groups.push_back(std::move(group));
    }
    return groups;
}

// ASCII decimal digits as a number whose successor still fits 64 bits.
std::optional<int64_t> listNumber(const std::string& digits) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value == std::numeric_limits<int64_t>::max()) return std::nullopt;
    return value;
}

bool isLoneNewline(const ListContinuationManager::Characters& text, size_t i) {
    if (text[i] != "\n") return false;
    if (i > 0 && text[i - 1] == "\n") return false;
    return !(i + 1 < text.size() && text[i + 1] == "\n");
}

} // namespace

// Posts key presses and remembers whether anything reached the desktop: once
// a key went out, the user's Return must not be delivered as well.
class ListContinuationManager::Posting {
public:
    Posting(EventPoster& poster, const Clock& clock) : poster_(poster), clock_(clock) {}

    // A key down followed by its key up.
    bool press(int64_t keyCode, uint64_t flags) {
        if (failed_) return false;
        lastTypedAt_ = clock_.monotonic().count();
        if (!poster_.postKey(keyCode, true, flags)) return fail();
        posted_ = true;
        if (!poster_.postKey(keyCode, false, flags)) return fail();
        return true;
    }
    // The user may still hold the Return we took: the display counts it as
    // down and drops a second press of it (X does), so it is let go first.
    // A release alone types nothing.
    bool pressReturn(uint64_t flags) {
        if (failed_) return false;
        if (!poster_.postKey(returnKeyCode, false, flags)) return fail();
        return press(returnKeyCode, flags);
    }
    bool type(const std::string& text) {
        if (failed_) return false;
        posted_ = true; // a partly typed text has reached the application
        lastTypedAt_ = clock_.monotonic().count();
        if (!poster_.postText(text, 0)) return fail();
        return true;
    }
    bool posted() const { return posted_; }
    // When the last key that types went out; 0 before any.
    double lastTypedAt() const { return lastTypedAt_; }

private:
    bool fail() {
        failed_ = true;
        return false;
    }
    EventPoster& poster_;
    const Clock& clock_;
    bool posted_ = false;
    bool failed_ = false;
    double lastTypedAt_ = 0;
};

ListContinuationManager::ListContinuationManager(Accessibility& accessibility, EventPoster& poster,
                                                 Scheduler& scheduler, const Clock& clock,
                                                 std::function<bool()> hasPermissions)
    : accessibility_(accessibility), poster_(poster), scheduler_(scheduler), clock_(clock),
      hasPermissions_(std::move(hasPermissions)) {}

bool ListContinuationManager::verdictStillOpen(const KeyEvent& event) const {
    return clock_.monotonic().count() - event.timestamp < answerWithin.count();
}

bool ListContinuationManager::handleReturn(const KeyEvent& event, const Closure& suspend,
                                           const Closure& resume) {
    if (isHandlingReturn_) return false;
    isHandlingReturn_ = true;
    struct ClearOnExit {
        bool& flag;
        bool keep = false;
        ~ClearOnExit() {
            if (!keep) flag = false;
        }
    } clearOnExit{isHandlingReturn_};

    // Control/Option/Command+Return mean something else to the application.
    if (event.type != EventType::KeyDown || event.keyCode != returnKeyCode) return false;
    if (event.flags & EventFlags::NonShiftModifiers) return false;
    if (!hasPermissions_ || !hasPermissions_()) return false;

    // Asking the application now would wait on it while it has the keyboard
    // frozen under our grab (GTK then answers late, or after the tap let the
    // Return through): the tracker's snapshot, kept fresh by the element's
    // text events, is read instead.
    const Seconds waited = Seconds(clock_.monotonic().count() - event.timestamp);
    if (waited >= snapshotWait) return false;
    // The key typed last must have reached the snapshot: under load the
    // element's events can come later than the key's effect on the screen,
    // and a stale line would be continued, or erased as an empty item.
    auto element = accessibility_.settledFocusedElement(snapshotWait - waited, lastKeyAt_);
    if (!element || element->isSecure) return false;
    auto context = textAroundCaret(*element);
    if (!context) return false;
    CaretLine line = currentLine(context->text, context->caret);
    auto item = nextListPrefix(line.text);
    // The caret must stand after the marker: otherwise the new line would
    // split the marker or the erasing would reach text before the item.
    if (!item || line.caretColumn < item->prefixLength) return false;
    if (item->isEmptyItem && line.caretColumn != item->prefixLength) return false;

    if (!verdictStillOpen(event)) return false;

    // The tap lets go of the grabbed Return only once it has the verdict;
    // keys that reach the display before would be delivered to that grab,
    // our own, and lost (the new line first). So they go out a moment
    // later, and a Return that comes meanwhile passes.
    clearOnExit.keep = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postMainAfter(answerDelay, [this, alive, answer = *item, flags = event.flags & EventFlags::Shift,
                                           suspend, resume] {
        if (alive.lock()) postAnswer(answer, flags, suspend, resume);
    });
    if (returnTaken_) returnTaken_();
    return true;
}

void ListContinuationManager::postAnswer(const ListPrefix& item, uint64_t returnFlags, const Closure& suspend,
                                         const Closure& resume) {
    Posting posting(poster_, clock_);
    if (suspend) suspend();
    if (item.isEmptyItem) endList(item, returnFlags, posting);
    else continueList(item, returnFlags, posting);
    // Nothing went out: the user's Return, taken from the application, is
    // given back as it was.
    Posting givenBack(poster_, clock_);
    if (!posting.posted()) givenBack.pressReturn(returnFlags);
    // These keys go out with the tap suspended, so the hub never notes them:
    // the next Return's snapshot must have caught up with them as well, or
    // the line read before them (the item just continued) would be continued
    // again rather than ended.
    lastKeyAt_ = std::max({lastKeyAt_, posting.lastTypedAt(), givenBack.lastTypedAt()});
    if (resume) resume();
    isHandlingReturn_ = false;
}

bool ListContinuationManager::continueList(const ListPrefix& item, uint64_t returnFlags,
                                           Posting& posting) {
    return posting.pressReturn(returnFlags) && posting.type(item.nextPrefix);
}

bool ListContinuationManager::endList(const ListPrefix& item, uint64_t returnFlags, Posting& posting) {
    for (size_t i = 0; i < item.prefixLength; ++i)
        if (!posting.press(deleteKeyCode, 0)) return false;
    return posting.pressReturn(returnFlags);
}

std::optional<int64_t> ListContinuationManager::caretLocation(const FocusedElement& element) {
    std::optional<int64_t> location;
    if (element.selectedRange) location = element.selectedRange->location;
    else location = element.caret;
    if (location && *location < 0) return std::nullopt;
    return location;
}

std::optional<ListContinuationManager::CaretContext> ListContinuationManager::textAroundCaret(
    const FocusedElement& element) {
    if (!element.value) return std::nullopt;
    Characters text = text::characters(*element.value);
    if (text.size() > maximumValueLength) return std::nullopt;
    auto location = caretLocation(element);
    if (!location) return std::nullopt;

    size_t caret = reconcileCaret(text, *location, [&text](TextRange range) -> std::optional<std::string> {
        if (range.location < 0 || range.length < 0 ||
            static_cast<size_t>(range.location + range.length) > text.size())
            return std::nullopt;
        std::string piece;
        for (int64_t i = range.location; i < range.location + range.length; ++i) piece += text[static_cast<size_t>(i)];
        return piece;
    });
    size_t k = std::min(text.size(), caret);
    size_t lo = k > contextBefore ? k - contextBefore : 0;
    size_t hi = std::min(k + contextAfter, text.size());
    if (lo < hi && !text.empty())
        return CaretContext{Characters(text.begin() + lo, text.begin() + hi), k - lo};
    return CaretContext{std::move(text), caret};
}

// Some elements report a caret that is off by the lone line feeds of their
// value; the characters the element reports after the caret tell where it is.
size_t ListContinuationManager::reconcileCaret(const Characters& text, int64_t location,
                                              const RangeReader& readRange) {
    const auto count = static_cast<int64_t>(text.size());
    const int64_t remaining = count - location;
    if (remaining < 1) return text.size();

    std::string probeText;
    int misses = 0;
    for (int64_t k = 0; k < std::min(remaining, probeLength) && misses < probeMissLimit; ++k) {
        auto piece = readRange(TextRange{location + k, 1});
        if (!piece) {
            ++misses;
            continue;
        }
        probeText += *piece;
        misses = 0;
    }
    if (probeText.empty()) return text.size();
    Characters probe = removingLoneNewlines(text::characters(probeText));

    const int64_t lo = std::max<int64_t>(location - searchRadius, 0);
    const int64_t hi = std::min(location + searchRadius, count);
    if (lo >= hi) return text.size();
    Characters window(text.begin() + lo, text.begin() + hi);
    Characters flattened = removingLoneNewlines(window);
    if (probe.empty()) return static_cast<size_t>(location);

    // The text at the reported caret agrees with the element: keep it, or a
    // repetition later in the window (list items often repeat) would win.
    Characters atCaret = removingLoneNewlines(Characters(text.begin() + location, text.begin() + hi));
    if (atCaret.size() >= probe.size() && std::equal(probe.begin(), probe.end(), atCaret.begin()))
        return static_cast<size_t>(location);

    auto match = std::find_end(flattened.begin(), flattened.end(), probe.begin(), probe.end());
    if (match == flattened.end()) return text.size();
    auto before = static_cast<int64_t>(match - flattened.begin());
    return static_cast<size_t>(lo) + offsetIgnoringLoneNewlines(before, window);
}

size_t ListContinuationManager::offsetIgnoringLoneNewlines(int64_t units, const Characters& text) {
    int64_t passed = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (passed >= units) return i;
        if (!isLoneNewline(text, i)) ++passed;
    }
    return text.size();
}

ListContinuationManager::Characters ListContinuationManager::removingLoneNewlines(
    const Characters& text) {
    Characters out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!isLoneNewline(text, i)) out.push_back(text[i]);
    return out;
}

ListContinuationManager::CaretLine ListContinuationManager::currentLine(const Characters& text,
                                                                         size_t caret) {
    if (caret > text.size()) return {};
    size_t start = caret;
    while (start > 0 && text[start - 1] != "\n") --start;
    size_t end = caret;
    while (end < text.size() && text[end] != "\n") ++end;
    CaretLine line;
    for (size_t i = start; i < end; ++i) line.text += text[i];
    line.caretColumn = caret - start;
    return line;
}

std::optional<ListContinuationManager::ListPrefix> ListContinuationManager::nextListPrefix(
    std::string_view line) {
    if (auto groups = firstMatch(numberedRegex(), line)) {
        const std::string& indent = (*groups)[0];
        const std::string& zeros = (*groups)[1];
        const std::string& digits = (*groups)[2];
        const std::string& content = (*groups)[3];
        auto number = listNumber(digits);
        if (!number) return std::nullopt;
        return ListPrefix{
            text::characterCount(indent) + text::characterCount(zeros) + text::characterCount(digits) + 2,
            indent + zeros + std::to_string(*number + 1) + ". ", content.empty()};
    }
    if (auto groups = firstMatch(bulletRegex(), line)) {
        const std::string& indent = (*groups)[0];
        return ListPrefix{text::characterCount(indent) + 2, indent + "- ", (*groups)[2].empty()};
    }
    return std::nullopt;
}

} // namespace vextil
