#pragma once
#include <memory>
#include <vector>

#include "core/Scheduler.h"

#include "platform/KeyboardTap.h"

namespace vextil::fakes {

// A tap whose capabilities the test chooses; the fake desktop feeds it.
class FakeKeyboardTap final : public KeyboardTap {
public:
    // An active filter that can withhold any key.
    static TapCapabilities filtering() { return {}; }
    // An observer: only intercepted chords can be withheld, the trigger key has
    // reached the application already, the user's keys can be held back.
    static TapCapabilities observing() {
        TapCapabilities c;
        c.canDeleteAnyKey = false;
        c.canDeleteInterceptedKeys = true;
        c.triggerKeyReachesApplication = true;
        c.canHoldUserKeys = true;
        return c;
    }
    // An observer whose hold takes effect a moment after it is asked for
    // (a keyboard grab): keys typed before reach the application.
    static TapCapabilities grabbing() {
        TapCapabilities c = observing();
        c.holdTakesEffectLater = true;
        return c;
    }

    explicit FakeKeyboardTap(TapCapabilities capabilities = filtering()) : capabilities_(capabilities) {}

    bool create(Handler handler) override;
    void destroy() override;
    bool exists() const override { return liveTaps_ > 0; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return exists() && enabled_; }
    TapCapabilities capabilities() const override { return capabilities_; }
    void setInterceptedKeys(const std::vector<KeyChord>& chords) override { intercepted_ = chords; }
    void holdUserKeys(bool hold) override;
    void setHoldHandler(HoldHandler handler) override { holdHandler_ = std::move(handler); }
    uint64_t currentModifierFlags() const override { return modifierFlags; }

    // Delivers an event to the handler as the platform would; Pass without a
    // live, enabled tap.
    TapVerdict deliver(KeyEvent& event);
    // The desktop disabled the tap for being slow: it tells the handler.
    void disableByTimeout();

    bool isHoldingUserKeys() const { return holding_; }
    // With holdTakesEffectLater, as an X server's passive grab: the grab that
    // took a chord's key down lasts until the tap has carried out the verdict,
    // which it does once the handler has returned (on the scheduler's next
    // turn, or at confirmHold when the test says when), and always before it
    // confirms a hold. Keys posted meanwhile go to the grab, not to the
    // application.
    bool isGrabbingChord() const { return chordGrabbed_; }
    // With holdTakesEffectLater: a hold asked for takes effect here, or on
    // the scheduler's next main-thread turn when one is given.
    void confirmHold();
    void confirmHoldsThrough(Scheduler* scheduler) { holdScheduler_ = scheduler; }
    bool isHoldPending() const { return holdRequested_ && confirmPending_; }
    bool isIntercepted(int64_t keyCode, uint64_t modifiers) const;
    const std::vector<KeyChord>& interceptedKeys() const { return intercepted_; }
    int liveTaps() const { return liveTaps_; }
    int creations() const { return creations_; }
    void setCreationFails(bool fails) { creationFails_ = fails; }

    // When set, the handler's wall time per unmarked event (seconds) is appended here.
    void setHandlerTimes(std::vector<double>* sink) { handlerTimes_ = sink; }

    uint64_t modifierFlags = 0;

private:
    void postConfirmation(uint64_t request);

    std::vector<double>* handlerTimes_ = nullptr;
    TapCapabilities capabilities_;
    Handler handler_;
    int liveTaps_ = 0;
    int creations_ = 0;
    bool enabled_ = false;
    bool holding_ = false;
    bool confirmPending_ = false;
    bool holdRequested_ = false;
    bool chordGrabbed_ = false;
    uint64_t holdRequests_ = 0;
    Scheduler* holdScheduler_ = nullptr;
    HoldHandler holdHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool creationFails_ = false;
    std::vector<KeyChord> intercepted_;
};

} // namespace vextil::fakes
