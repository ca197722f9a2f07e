/*
 * Turns posted keys into edits of a text held as a list of characters with a selection. Posted
 * events are logged first, then dropped if a grab holds, and otherwise checked for the copy and
 * paste chords. Changes to the text, selection or role end in publish, which keeps the
 * accessibility snapshot in step with the field.
 */
#include "fakes/FakeSelectionField.h"

#include "core/Text.h"

namespace vextil::fakes {

FakeSelectionField::FakeSelectionField(FakeClipboard& clipboard, FakeAccessibility& accessibility)
    : clipboard_(clipboard), accessibility_(accessibility) {
    publish();
}

void FakeSelectionField::setText(const std::string& t, size_t start, size_t length) {
    chars_ = text::characters(t);
    // Clamped to the text: on five characters, start 3 with length 9 selects the last two, and
    // start 10 becomes an empty selection at 5. The other methods index chars_ relying on this
    // range.
    selStart_ = std::min(start, chars_.size());
    selLength_ = std::min(length, chars_.size() - selStart_);
    publish();
}

void FakeSelectionField::selectAll() {
    selStart_ = 0;
    selLength_ = chars_.size();
    publish();
}

std::string FakeSelectionField::text() const {
    std::string out;
    for (const auto& c : chars_) out += c;
    return out;
}

std::string FakeSelectionField::selectedText() const {
    std::string out;
    for (size_t i = selStart_; i < selStart_ + selLength_; ++i) out += chars_[i];
    return out;
}

void FakeSelectionField::setRole(std::string role) {
    role_ = std::move(role);
    publish();
}

void FakeSelectionField::publish() {
    FocusedElement element;
    element.role = role_;
    element.value = text();
    element.characterCount = static_cast<int64_t>(chars_.size());
    element.selectedText = selectedText();
    element.selectedRange = TextRange{static_cast<int64_t>(selStart_), static_cast<int64_t>(selLength_)};
    element.caret = static_cast<int64_t>(selStart_ + selLength_);
    element.isSelectedTextSettable = true;
    element.isValueSettable = true;
    // The URL and window titles belong to the existing snapshot, so they are carried over;
    // otherwise each edit would wipe what a test had set there. Without a focused element, the
    // field takes the focus.
    auto current = accessibility_.cachedFocusedElement();
    if (current) {
        element.url = current->url;
        element.focusedWindowTitle = current->focusedWindowTitle;
        element.windowTitles = current->windowTitles;
        accessibility_.update(element);
    } else {
        accessibility_.focus(element);
    }
}

bool FakeSelectionField::isChord(const KeyEvent& event, int64_t keyCode) const {
    // Modifiers must match exactly, so a terminal ignores plain Ctrl+C and an ordinary field
    // ignores Ctrl+Shift+C. Flags outside the Modifiers mask do not matter.
    const uint64_t wanted = EventFlags::Control | (terminal_ ? EventFlags::Shift : 0);
    return event.type == EventType::KeyDown && event.keyCode == keyCode &&
           (event.flags & EventFlags::Modifiers) == wanted;
}

// The caret ends behind the inserted text with nothing selected: replacing "bcd" in "abcde" with
// "XY" gives "aXYe" and moves the start from 1 to 3.
void FakeSelectionField::replaceSelection(const std::string& t) {
    auto inserted = text::characters(t);
    chars_.erase(chars_.begin() + static_cast<long>(selStart_),
                 chars_.begin() + static_cast<long>(selStart_ + selLength_));
    chars_.insert(chars_.begin() + static_cast<long>(selStart_), inserted.begin(), inserted.end());
    selStart_ += inserted.size();
    selLength_ = 0;
    publish();
}

bool FakeSelectionField::postKey(int64_t keyCode, bool down, uint64_t flags, bool marked) {
    // A failing press is not logged, and the release of the same key still succeeds.
    if (down && failingKeyCode_ == keyCode) return false;
    KeyEvent event;
    event.type = down ? EventType::KeyDown : EventType::KeyUp;
    event.keyCode = keyCode;
    event.flags = flags;
    event.origin = marked ? EventOrigin::Synthetic : EventOrigin::User;
    event.userData = marked ? syntheticEventMarker : 0;
    posted_.push_back(event);
    // To the poster a grabbed key looks delivered: it is logged and reported as posted, but the
    // field does not react.
    if (grabbed_ && grabbed_()) return true;
    if (isChord(event, 8)) {
        // Counted before the outcome is known, so ignored copies and copies of an empty selection
        // count too, though both leave the clipboard alone.
        ++copies_;
        if (ignoreCopy_) return true;
        if (copyItems_) clipboard_.copyFromOtherClient(*copyItems_);
        else if (selLength_ > 0) clipboard_.copyTextFromOtherClient(selectedText());
    } else if (isChord(event, 9)) {
        ++pastes_;
        // With no text on the clipboard the selection survives, while the paste is still counted.
        if (auto pasted = clipboard_.string()) replaceSelection(*pasted);
    }
    return true;
}

bool FakeSelectionField::postText(const std::string& t, uint64_t flags, bool marked) {
    KeyEvent event;
    event.characters = t;
    event.flags = flags;
    event.userData = marked ? syntheticEventMarker : 0;
    posted_.push_back(event);
    if (grabbed_ && grabbed_()) return true;
    replaceSelection(t);
    return true;
}

bool FakeSelectionField::repost(const KeyEvent& event) {
    // Reposted events are just logged; they do not edit the field or trigger its chords.
    posted_.push_back(event);
    return true;
}

} // namespace vextil::fakes
