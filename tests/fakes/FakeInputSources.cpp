/*
 * Models a current input source among a list of enabled ones and tells the change handler about
 * switches.
 */
#include "fakes/FakeInputSources.h"

#include <algorithm>

namespace vextil::fakes {

FakeInputSources::FakeInputSources(std::vector<std::string> enabled) : enabled_(std::move(enabled)) {
    if (!enabled_.empty()) current_ = enabled_.front();
}

bool FakeInputSources::select(const std::string& sourceID) {
    if (selectionFails_ || std::find(enabled_.begin(), enabled_.end(), sourceID) == enabled_.end()) return false;
    // Selecting the source that is already current is still recorded, but does not call the
    // handler.
    selections_.push_back(sourceID);
    bool changed = current_ != sourceID;
    // Set before the handler runs, so that a handler asking for the current source gets the new
    // one.
    current_ = sourceID;
    if (changed && handler_) handler_();
    return true;
}

bool FakeInputSources::setCapsLock(bool on) {
    ++capsLockSets_;
    capsLock_ = on;
    return true;
}

void FakeInputSources::switchByUser(const std::string& sourceID) {
    // Unlike select, this accepts a source that is not enabled and notifies even without a change.
    current_ = sourceID;
    if (handler_) handler_();
}

bool FakeInputSources::isRussianActive() const {
    if (!current_) return false;
    std::string lowered;
    for (char c : *current_) lowered.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    return lowered.find("russian") != std::string::npos;
}

} // namespace vextil::fakes
