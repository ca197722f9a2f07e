#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "platform/EventPoster.h"

namespace vextil::fakes {

// A focused text field with a selection, reached by posted keys as an
// application would be: Ctrl+C copies the selection to the clipboard (as
// another client), Ctrl+V replaces it with the clipboard's text; a terminal
// takes Ctrl+Shift+C/V instead. Keeps the fake accessibility's snapshot of
// the focused element up to date.
class FakeSelectionField final : public EventPoster {
public:
    FakeSelectionField(FakeClipboard& clipboard, FakeAccessibility& accessibility);

    // The text with a selection of `length` characters from `start`.
    void setText(const std::string& text, size_t start = 0, size_t length = 0);
    void selectAll();
    std::string text() const;
    std::string selectedText() const;
    void setRole(std::string role);
    void setTerminal(bool terminal) { terminal_ = terminal; }
    // The next copies put these items on the clipboard (an image, files).
    void copyAsItems(std::optional<std::vector<PasteboardItem>> items) { copyItems_ = std::move(items); }
    // Copies do nothing (an application that ignores the chord).
    void ignoreCopy(bool ignore) { ignoreCopy_ = ignore; }
    // Keys posted while this holds go to another client's grab (the tap's),
    // not to the field.
    void loseKeysWhile(std::function<bool()> grabbed) { grabbed_ = std::move(grabbed); }
    // Posting a key down of this code fails.
    void failKeyCode(std::optional<int64_t> keyCode) { failingKeyCode_ = keyCode; }

    bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked = true) override;
    bool postText(const std::string& text, uint64_t flags, bool marked = true) override;
    bool repost(const KeyEvent& event) override;
    uint64_t currentModifierFlags() const override { return modifierFlags; }

    const std::vector<KeyEvent>& posted() const { return posted_; }
    int copies() const { return copies_; }
    int pastes() const { return pastes_; }

    uint64_t modifierFlags = 0;

private:
    bool isChord(const KeyEvent& event, int64_t keyCode) const;
    void replaceSelection(const std::string& text);
    void publish();

    FakeClipboard& clipboard_;
    FakeAccessibility& accessibility_;
    std::vector<std::string> chars_;
    size_t selStart_ = 0;
    size_t selLength_ = 0;
    std::string role_ = "AXTextField";
    bool terminal_ = false;
    bool ignoreCopy_ = false;
    std::optional<std::vector<PasteboardItem>> copyItems_;
    std::optional<int64_t> failingKeyCode_;
    std::function<bool()> grabbed_;
    std::vector<KeyEvent> posted_;
    int copies_ = 0;
    int pastes_ = 0;
};

} // namespace vextil::fakes
