#pragma once
#include <optional>
#include <string>

#include "core/NotificationCenter.h"
#include "platform/Accessibility.h"

namespace vextil::fakes {

// A focused element the test describes. The fresh and cached reads answer
// the same snapshot unless the test makes the cache lag behind.
class FakeAccessibility final : public Accessibility {
public:
    explicit FakeAccessibility(Scheduler* scheduler = nullptr) : center_(scheduler) {}

    bool isTrusted(bool prompt) override;
    std::optional<FocusedElement> focusedElement(Seconds timeout) override;
    std::optional<std::string> stringForRange(TextRange range, Seconds timeout) override;
    std::optional<FocusedElement> cachedFocusedElement() const override;
    bool cachedIsSecure() const override;
    uint64_t focusGeneration() const override { return generation_; }
    uint64_t cachedFocusGeneration() const override;
    NotificationCenter& notifications() override { return center_; }

    void setTrusted(bool trusted) { trusted_ = trusted; }
    // Moves the focus to this element (a new generation, announced).
    void focus(FocusedElement element);
    // Nothing has the focus.
    void clearFocus();
    // Changes the focused element in place (text, caret, selection), no focus change.
    void update(FocusedElement element);
    // While set, the cached reads keep the snapshot they had.
    void freezeCache(bool frozen);
    // Like a desktop focus tracker that already read each new focus (off by
    // default: then only a fresh probe tells whether a field is secure).
    void setTrackerReadsFocus(bool reads) { trackerReadsFocus_ = reads; }
    // The fresh reads time out.
    void setUnresponsive(bool unresponsive) { unresponsive_ = unresponsive; }

    int trustQueries() const { return trustQueries_; }
    int promptRequests() const { return promptRequests_; }
    int freshQueries() const { return freshQueries_; }

private:
    NotificationCenter center_;
    std::optional<FocusedElement> element_;
    std::optional<FocusedElement> frozen_;
    bool cacheFrozen_ = false;
    bool trusted_ = true;
    bool unresponsive_ = false;
    bool trackerReadsFocus_ = false;
    uint64_t generation_ = 0;
    int trustQueries_ = 0;
    int promptRequests_ = 0;
    int freshQueries_ = 0;
};

} // namespace vextil::fakes
