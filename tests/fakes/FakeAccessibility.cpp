/*
 * Answers focus queries from one element the test sets, by two paths: fresh reads, which are
 * counted and fail while unresponsive, and cached reads, which can be pinned to an earlier
 * snapshot. A change of focus raises a generation number and posts a notification carrying it,
 * while an in-place update does neither.
 */
#include "fakes/FakeAccessibility.h"

#include "core/Text.h"

namespace vextil::fakes {

bool FakeAccessibility::isTrusted(bool prompt) {
    ++trustQueries_;
    if (prompt) ++promptRequests_;
    return trusted_;
}

std::optional<FocusedElement> FakeAccessibility::focusedElement(Seconds) {
    ++freshQueries_;
    if (unresponsive_) return std::nullopt;
    return element_;
}

std::optional<std::string> FakeAccessibility::stringForRange(TextRange range, Seconds) {
    ++freshQueries_;
    if (unresponsive_ || !element_ || !element_->value) return std::nullopt;
    if (range.location < 0 || range.length < 0) return std::nullopt;
    auto chars = text::characters(*element_->value);
    auto begin = static_cast<size_t>(range.location);
    // Counted in characters, not bytes. A range past the end is refused whole, not clipped: on
    // "abc", location 1 with length 2 reaches 3 and gives "bc", length 3 reaches 4 and gives
    // nothing.
    if (begin + static_cast<size_t>(range.length) > chars.size()) return std::nullopt;
    std::string out;
    for (size_t i = begin; i < begin + static_cast<size_t>(range.length); ++i) out += chars[i];
    return out;
}

std::optional<FocusedElement> FakeAccessibility::cachedFocusedElement() const {
    return cacheFrozen_ ? frozen_ : element_;
}

uint64_t FakeAccessibility::cachedFocusGeneration() const {
    if (!trackerReadsFocus_) return 0;
    auto element = cachedFocusedElement();
    return element ? element->focusGeneration : 0;
}

bool FakeAccessibility::cachedIsSecure() const {
    auto element = cachedFocusedElement();
    return element && element->isSecure;
}

void FakeAccessibility::focus(FocusedElement element) {
    element.focusGeneration = ++generation_;
    element_ = std::move(element);
    center_.post(focusDidChange, {{"generation", generation_}});
}

void FakeAccessibility::clearFocus() {
    element_.reset();
    ++generation_;
    center_.post(focusDidChange, {{"generation", generation_}});
}

void FakeAccessibility::update(FocusedElement element) {
    element.focusGeneration = generation_;
    element_ = std::move(element);
}

// Freezing takes a copy, so later focus changes show only in the fresh reads. Freezing again while
// frozen takes a new snapshot.
void FakeAccessibility::freezeCache(bool frozen) {
    cacheFrozen_ = frozen;
    if (frozen) frozen_ = element_;
}

} // namespace vextil::fakes
