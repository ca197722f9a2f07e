#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyboardTap.h"

namespace vextil {

// The desktop's keyboard input sources, named by the known source identifiers
// ("com.apple.keylayout.US", "com.apple.keylayout.Russian", ...) that the
// backend maps its own layouts to. Main thread only.
class InputSources {
public:
    virtual ~InputSources() = default;
    virtual std::vector<std::string> enabledSourceIDs() const = 0;
    virtual std::optional<std::string> currentSourceID() const = 0;
    virtual bool select(const std::string& sourceID) = 0;
    // Called on the main thread whenever the current source changed.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
    virtual bool capsLockOn() const = 0;
    virtual bool setCapsLock(bool on) = 0;
    // The chords the desktop itself has bound to switching the input source
    // (XKB group options, desktop shortcuts). The layout-shortcut watch forces
    // a switch only for these.
    virtual std::vector<KeyChord> sourceSwitchShortcuts() const { return {}; }
};

} // namespace vextil
