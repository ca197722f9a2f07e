#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/EventPoster.h"

namespace vextil::fakes {

// Records every posted event and hands it to a sink (the fake desktop).
class FakeEventPoster final : public EventPoster {
public:
    using Sink = std::function<void(const KeyEvent&)>;

    bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked = true) override;
    bool postText(const std::string& text, uint64_t flags, bool marked = true) override;
    bool repost(const KeyEvent& event) override;
    // Marked, as the X11 poster marks it: the hub lets it pass untouched.
    bool sendOn(const KeyEvent& event) override;
    uint64_t currentModifierFlags() const override { return modifierFlags; }
    bool canSelectSourceInLine() const override { return selectsSourcesInLine; }
    bool postSourceSelection(size_t enabledIndex) override;
    Seconds pauseBetweenKeys() const override { return keyPause; }

    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Where the source selections posted in line go (the fake desktop).
    void setSourceSink(std::function<void(size_t enabledIndex)> sink) { sourceSink_ = std::move(sink); }
    // Posting a key down of this code fails (the event cannot be made).
    void failKeyCode(std::optional<int64_t> keyCode) { failingKeyCode_ = keyCode; }
    // Posting fails from the n-th key post on (counting from now).
    void failAfterKeyPosts(int n) { failAfter_ = n; }

    // A source selected in line, after so many posted events.
    struct SourceSelection {
        size_t enabledIndex;
        size_t afterPosted;
        bool operator==(const SourceSelection&) const = default;
    };
    std::vector<SourceSelection> sourceSelections() const;
    std::vector<KeyEvent> posted() const;
    std::vector<KeyEvent> reposted() const;
    void clear();

    uint64_t modifierFlags = 0;
    bool selectsSourcesInLine = true;
    Seconds keyPause{0.001};

private:
    bool emit(KeyEvent event, bool isRepost);

    mutable std::mutex mutex_;
    Sink sink_;
    std::function<void(size_t)> sourceSink_;
    std::vector<SourceSelection> sourceSelections_;
    std::vector<KeyEvent> posted_;
    std::vector<KeyEvent> reposted_;
    std::optional<int64_t> failingKeyCode_;
    std::optional<int> failAfter_;
};

} // namespace vextil::fakes
