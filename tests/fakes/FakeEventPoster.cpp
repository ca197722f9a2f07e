/*
 * Builds key events as a real poster would, records them and passes each to a sink. Posted keys
 * and text go to one list, reposted and sent-on events to another, and source selections to a
 * third. Failures set by the test apply to key posts only and leave no record.
 */
#include "fakes/FakeEventPoster.h"

namespace vextil::fakes {

bool FakeEventPoster::emit(KeyEvent event, bool isRepost) {
    Sink sink;
    {
        // The lock covers the record and the copy of the sink, and is released before the sink
        // runs. A sink that posts again or reads the records would otherwise deadlock on this
        // non-recursive mutex.
        std::lock_guard lock(mutex_);
        (isRepost ? reposted_ : posted_).push_back(event);
        sink = sink_;
    }
    if (sink) sink(event);
    return true;
}

bool FakeEventPoster::postKey(int64_t keyCode, bool down, uint64_t flags, bool marked) {
    {
        std::lock_guard lock(mutex_);
        // Checked before the countdown, so a failing key does not use up a post. With failAfter_
        // at 2, two key posts succeed and the third and later ones fail.
        if (failingKeyCode_ && *failingKeyCode_ == keyCode) return false;
        if (failAfter_) {
            if (*failAfter_ <= 0) return false;
            --*failAfter_;
        }
    }
    KeyEvent e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.keyCode = keyCode;
    e.flags = flags;
    e.origin = marked ? EventOrigin::Synthetic : EventOrigin::User;
    e.userData = marked ? syntheticEventMarker : 0;
    return emit(e, false);
}

bool FakeEventPoster::postText(const std::string& text, uint64_t flags, bool marked) {
    KeyEvent e;
    e.type = EventType::KeyDown;
    // The whole text travels as one key down with code 0, with no key up to follow.
    e.keyCode = 0;
    e.flags = flags;
    e.characters = text;
    e.origin = marked ? EventOrigin::Synthetic : EventOrigin::User;
    e.userData = marked ? syntheticEventMarker : 0;
    return emit(e, false);
}

bool FakeEventPoster::repost(const KeyEvent& event) {
    KeyEvent e = event;
    e.origin = EventOrigin::Replayed;
    e.userData = 0;
    return emit(e, true);
}

bool FakeEventPoster::postSourceSelection(size_t enabledIndex) {
    std::function<void(size_t)> sink;
    {
        std::lock_guard lock(mutex_);
        if (!selectsSourcesInLine) return false;
        // The position counts posted_ alone, not reposts: index 1 selected after two posted keys
        // is stored as {1, 2}.
        sourceSelections_.push_back({enabledIndex, posted_.size()});
        sink = sourceSink_;
    }
    if (sink) sink(enabledIndex);
    return true;
}

std::vector<FakeEventPoster::SourceSelection> FakeEventPoster::sourceSelections() const {
    std::lock_guard lock(mutex_);
    return sourceSelections_;
}

bool FakeEventPoster::sendOn(const KeyEvent& event) {
    KeyEvent e = event;
    e.origin = EventOrigin::Synthetic;
    e.userData = syntheticEventMarker;
    // Kept in the reposted list although it carries the synthetic mark, so posted() shows only
    // newly made events.
    return emit(e, true);
}

std::vector<KeyEvent> FakeEventPoster::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::vector<KeyEvent> FakeEventPoster::reposted() const {
    std::lock_guard lock(mutex_);
    return reposted_;
}

void FakeEventPoster::clear() {
    std::lock_guard lock(mutex_);
    posted_.clear();
    reposted_.clear();
    sourceSelections_.clear();
}

} // namespace vextil::fakes
