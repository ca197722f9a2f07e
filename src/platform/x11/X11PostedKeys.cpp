/*
 * A mutex-guarded queue in which each added key waits until one matching take consumes it, or age
 * or overflow drops it.
 */
#include "platform/x11/X11PostedKeys.h"

namespace vextil {

void X11PostedKeys::add(unsigned keycode, bool down, Kind kind) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity) entries_.pop_front();
    entries_.push_back({keycode, down, kind, Clock::now()});
}

std::optional<X11PostedKeys::Kind> X11PostedKeys::take(unsigned keycode, bool down) {
    std::lock_guard lock(mutex_);
    // Times are read under the lock, so entries stay oldest first and expiry can stop at the first
    // fresh one.
    auto now = Clock::now();
    while (!entries_.empty() && now - entries_.front().when > staleAfter) entries_.pop_front();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Earlier entries that do not match stay queued for their own events.
        if (it->keycode == keycode && it->down == down) {
            Kind kind = it->kind;
            entries_.erase(it);
            return kind;
        }
    }
    return std::nullopt;
}

size_t X11PostedKeys::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace vextil
