/*
 * Passes events to the handler while the tap is live and enabled, and models when withheld keys
 * and holds take effect. With holdTakesEffectLater a hold stays pending until confirmHold, which
 * the test calls itself or a scheduler task calls for it. Tasks check alive_ before touching the
 * tap, since they may run after it is gone.
 */
#include "fakes/FakeKeyboardTap.h"

#include <algorithm>
#include <chrono>

namespace vextil::fakes {

bool FakeKeyboardTap::create(Handler handler) {
    if (creationFails_) return false;
    // Creating over a live tap leaves two: the fake counts them so a test can
    // tell.
    ++liveTaps_;
    ++creations_;
    handler_ = std::move(handler);
    enabled_ = false;
    return true;
}

void FakeKeyboardTap::destroy() {
    if (liveTaps_ > 0) --liveTaps_;
    // After two creations the first destroy keeps the handler but still disables the tap.
    if (liveTaps_ == 0) handler_ = nullptr;
    enabled_ = false;
}

TapVerdict FakeKeyboardTap::deliver(KeyEvent& event) {
    if (!isEnabled() || !handler_) return TapVerdict::Pass;
    // Worked out before the handler runs, because the handler may replace the intercepted chords.
    const bool grabbedPress = capabilities_.holdTakesEffectLater && event.type == EventType::KeyDown &&
                              !event.isMarked() && !event.reachedApplication &&
                              isIntercepted(event.keyCode, event.flags & EventFlags::Modifiers);
    TapVerdict verdict;
    if (!handlerTimes_ || event.isMarked()) {
        verdict = handler_(event);
    } else {
        auto start = std::chrono::steady_clock::now();
        verdict = handler_(event);
        handlerTimes_->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (grabbedPress && verdict == TapVerdict::Delete) {
        chordGrabbed_ = true;
        if (holdScheduler_) {
            std::weak_ptr<bool> alive = alive_;
            holdScheduler_->postMain([this, alive] {
                if (alive.lock()) chordGrabbed_ = false;
            });
        }
    }
    return verdict;
}

void FakeKeyboardTap::holdUserKeys(bool hold) {
    holdRequested_ = hold;
    ++holdRequests_;
    // Asked again while holding, the grabbing tap confirms again.
    confirmPending_ = hold && capabilities_.holdTakesEffectLater;
    // A release, or a hold on a tap without the delay, takes effect here and does not call the
    // hold handler.
    if (!hold || !capabilities_.holdTakesEffectLater) {
        holding_ = hold;
        return;
    }
    if (!holdScheduler_) return;
    postConfirmation(holdRequests_);
}

// If a chord's handler asks for a hold, this task is queued before the one that ends the chord's
// grab. It then finds chordGrabbed_ set and queues itself again behind that task.
void FakeKeyboardTap::postConfirmation(uint64_t request) {
    std::weak_ptr<bool> alive = alive_;
    holdScheduler_->postMain([this, alive, request] {
        // Each holdUserKeys call raises the number, releases included: a hold numbered 1 followed
        // by a release numbered 2 makes task 1 stop here.
        if (!alive.lock() || request != holdRequests_) return;
        // The grab of a chord answered in the same turn ends first.
        if (chordGrabbed_) return postConfirmation(request);
        confirmHold();
    });
}

void FakeKeyboardTap::confirmHold() {
    // Ends the chord's grab even when no hold is pending.
    chordGrabbed_ = false;
    if (!isHoldPending()) return;
    confirmPending_ = false;
    holding_ = true;
    if (holdHandler_) holdHandler_(true);
}

void FakeKeyboardTap::disableByTimeout() {
    enabled_ = false;
    // The handler is called directly because deliver would pass over a disabled tap. Disabling
    // comes first, so a handler that enables the tap again is not overruled.
    if (!handler_ || !exists()) return;
    KeyEvent notice;
    notice.type = EventType::TapDisabledByTimeout;
    handler_(notice);
}

bool FakeKeyboardTap::isIntercepted(int64_t keyCode, uint64_t modifiers) const {
    return std::find(intercepted_.begin(), intercepted_.end(), KeyChord{keyCode, modifiers}) != intercepted_.end();
}

} // namespace vextil::fakes
