/*
 * Holds the fake desktop's state and posts a notification on activations, lock changes and wakes.
 * The state is updated before each post, so an observer that asks back sees the new value.
 */
#include "fakes/FakeWorkspace.h"

namespace vextil::fakes {

std::optional<std::string> FakeWorkspace::iconData(const ApplicationInfo& app, int) const {
    auto it = icons_.find(app.bundleIdentifier);
    if (it == icons_.end()) return std::nullopt;
    return it->second;
}

void FakeWorkspace::activate(const ApplicationInfo& app) {
    frontmost_ = app;
    ++activations_;
    center_.post(didActivateApplication, {{"bundleIdentifier", app.bundleIdentifier}});
}

void FakeWorkspace::activate(const std::string& bundleIdentifier, const std::string& name) {
    activate(ApplicationInfo{bundleIdentifier, name.empty() ? bundleIdentifier : name, 0, {}});
}

void FakeWorkspace::setScreenLocked(bool locked) {
    // Setting the current state again posts nothing.
    if (locked == locked_) return;
    locked_ = locked;
    center_.post(screenLockDidChange, {{"locked", locked}});
}

void FakeWorkspace::wake() { center_.post(didWake); }

} // namespace vextil::fakes
