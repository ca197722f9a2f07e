/*
 * Applies key events to a text held as a list of characters with a caret, as a simple editor
 * would. Key presses move the caret, delete or insert; chords type nothing. Counters note redo
 * chords and backspaces that had nothing to delete.
 */
#include "fakes/FakeTextField.h"

#include "core/Text.h"

namespace vextil::fakes {

namespace {
constexpr int64_t returnKey = 36, deleteKey = 51, forwardDeleteKey = 117, leftKey = 123, rightKey = 124;
}

void FakeTextField::apply(const KeyEvent& event) {
    if (event.type != EventType::KeyDown) return;
    // Shift alone does not stop here, so shifted characters are typed as usual.
    if (event.flags & EventFlags::NonShiftModifiers) {
        // Chords do not type; an editor answers some of them.
        constexpr int64_t keyZ = 6;
        uint64_t mods = event.flags & EventFlags::Modifiers;
        if (event.keyCode == keyZ && mods == (EventFlags::Control | EventFlags::Shift)) ++redos_;
        return;
    }
    switch (event.keyCode) {
    case deleteKey:
        if (caret_ == 0) {
            ++missedBackspaces_;
            return;
        }
        // The caret steps back first, then the character there goes: in "abc" with the caret at 3,
        // index 2 is erased.
        chars_.erase(chars_.begin() + static_cast<long>(--caret_));
        return;
    case forwardDeleteKey:
        if (caret_ < chars_.size()) chars_.erase(chars_.begin() + static_cast<long>(caret_));
        return;
    case leftKey:
        if (caret_ > 0) --caret_;
        return;
    case rightKey:
        if (caret_ < chars_.size()) ++caret_;
        return;
    case returnKey: insert("\n"); return;
    default: insert(event.characters);
    }
}

void FakeTextField::insert(const std::string& s) {
    // Advancing the caret with each character keeps their order: "xy" typed at 1 in "ab" gives
    // "axyb" with the caret at 3.
    for (auto& c : text::characters(s)) chars_.insert(chars_.begin() + static_cast<long>(caret_++), c);
}

std::string FakeTextField::text() const {
    std::string out;
    for (auto& c : chars_) out += c;
    return out;
}

void FakeTextField::setText(const std::string& text) {
    chars_ = text::characters(text);
    caret_ = chars_.size();
}

} // namespace vextil::fakes
