#pragma once
#include <string>
#include <vector>

#include "core/KeyEvent.h"

namespace vextil::fakes {

// The focused text field of the fake desktop: applies key downs as an
// application would (Backspace, forward Delete, text, Left and Right
// arrows, Return, and Control+Shift+Z as Redo).
class FakeTextField {
public:
    void apply(const KeyEvent& event);

    std::string text() const;
    size_t caret() const { return caret_; }
    void setText(const std::string& text);
    void clear() { setText({}); }

    // Count of Backspaces that found nothing to erase.
    int missedBackspaces() const { return missedBackspaces_; }
    // Control+Shift+Z, the editor's Redo, as often as it came.
    int redos() const { return redos_; }

private:
    void insert(const std::string& s);

    std::vector<std::string> chars_;
    size_t caret_ = 0;
    int missedBackspaces_ = 0;
    int redos_ = 0;
};

} // namespace vextil::fakes
