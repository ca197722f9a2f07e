/*
 * Runs the reader that watches the server on a thread of its own, and passes the tap's settings on
 * to it. The reader is shared between the tap and that thread, and most methods only forward to
 * it, answering with a neutral value while there is none. What the reader reports comes back
 * through an outlet of callbacks filled in by create().
 */
#include "platform/x11/X11KeyboardTap.h"

#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11TapReader.h"

namespace vextil {

X11KeyboardTap::X11KeyboardTap(Scheduler& scheduler, std::shared_ptr<X11PostedKeys> posted,
                               X11EventPoster* poster, Options options)
    : scheduler_(scheduler), posted_(std::move(posted)), poster_(poster), options_(std::move(options)) {}

X11KeyboardTap::X11KeyboardTap(Scheduler& scheduler, std::shared_ptr<X11PostedKeys> posted,
                               X11EventPoster* poster)
    : X11KeyboardTap(scheduler, std::move(posted), poster, Options{}) {}

X11KeyboardTap::~X11KeyboardTap() { destroy(); }

// Any earlier reader is stopped first, so after a failed open the tap does not exist, even if it
// did before.
bool X11KeyboardTap::create(Handler handler) {
    destroy();
    auto reader = X11TapReader::open(options_.displayName, posted_, options_.verdictTimeout);
    if (!reader) return false;
    reader_ = reader;
    X11TapReader::Outlet outlet;
    outlet.scheduler = &scheduler_;
    outlet.handler = std::move(handler);
    outlet.poster = poster_;
    // The callbacks capture `this`, so they check this token before they touch the tap. It expires
    // with the tap object, not with destroy().
    std::weak_ptr<int> alive = alive_;
    outlet.keymapChanged = [this, alive] {
        if (!alive.lock()) return;
        if (poster_) poster_->keymapChanged();
        if (keymapChanged_) keymapChanged_();
    };
    outlet.holdInEffect = [this, alive](bool held) {
        if (alive.lock() && holdHandler_) holdHandler_(held);
    };
    thread_ = std::thread([reader, outlet]() mutable { reader->run(std::move(outlet)); });
    // Chords set before create(), or kept from an earlier reader, are asked for again here.
    if (!chords_.empty()) reader_->requestChords(chords_);
    return true;
}

// The join waits for run() to return, so the stop request has to come first.
void X11KeyboardTap::destroy() {
    if (!reader_) return;
    reader_->stop();
    if (thread_.joinable()) thread_.join();
    reader_.reset();
}

bool X11KeyboardTap::exists() const { return reader_ != nullptr; }

void X11KeyboardTap::setEnabled(bool enabled) {
    if (reader_) reader_->setEnabled(enabled);
}

bool X11KeyboardTap::isEnabled() const { return reader_ && reader_->enabled(); }

TapCapabilities X11KeyboardTap::capabilities() const {
    TapCapabilities caps;
    caps.canDeleteAnyKey = false;
    caps.canDeleteInterceptedKeys = true;
    caps.triggerKeyReachesApplication = true;
    caps.canHoldUserKeys = true;
    // The grab is made on the reader's connection, a moment after the ask.
    caps.holdTakesEffectLater = true;
    return caps;
}

void X11KeyboardTap::setInterceptedKeys(const std::vector<KeyChord>& chords) {
    chords_ = chords;
    if (reader_) reader_->requestChords(chords);
}

void X11KeyboardTap::holdUserKeys(bool hold) {
    if (reader_) reader_->setHubHold(hold);
}

uint64_t X11KeyboardTap::currentModifierFlags() const { return reader_ ? reader_->flags() : 0; }

std::vector<KeyChord> X11KeyboardTap::refusedChords() const {
    return reader_ ? reader_->refused() : std::vector<KeyChord>{};
}

void X11KeyboardTap::setKeymapChangeHandler(std::function<void()> handler) {
    keymapChanged_ = std::move(handler);
}

} // namespace vextil
