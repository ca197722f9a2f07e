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
    uint64_t currentModifierFlags() const override { return modifierFlags; }

    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Posting a key down of this code fails (the event cannot be made).
    void failKeyCode(std::optional<int64_t> keyCode) { failingKeyCode_ = keyCode; }
    // Posting fails from the n-th key post on (counting from now).
    void failAfterKeyPosts(int n) { failAfter_ = n; }

    std::vector<KeyEvent> posted() const;
    std::vector<KeyEvent> reposted() const;
    void clear();

    uint64_t modifierFlags = 0;

private:
    bool emit(KeyEvent event, bool isRepost);

    mutable std::mutex mutex_;
    Sink sink_;
    std::vector<KeyEvent> posted_;
    std::vector<KeyEvent> reposted_;
    std::optional<int64_t> failingKeyCode_;
    std::optional<int> failAfter_;
};

} // namespace vextil::fakes
