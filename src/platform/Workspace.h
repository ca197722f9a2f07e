#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vextil {

class NotificationCenter;

// An application as the program names it. `bundleIdentifier` is the desktop
// file's id without ".desktop" (firefox-esr, org.gnome.gedit), or the window
// class in lower case when there is no desktop file.
struct ApplicationInfo {
    std::string bundleIdentifier;
    std::string name;
    int64_t processId = 0;
    std::string iconName;  // theme icon name or file path, empty when unknown
    bool operator==(const ApplicationInfo&) const = default;
};

// The desktop session around the focused application. Main thread only; the
// notifications below are posted on the main thread.
class Workspace {
public:
    // userInfo {"bundleIdentifier": std::string}
    static constexpr const char* didActivateApplication = "workspaceDidActivateApplication";
    static constexpr const char* didWake = "workspaceDidWake";
    // userInfo {"locked": bool}
    static constexpr const char* screenLockDidChange = "workspaceScreenLockDidChange";

    virtual ~Workspace() = default;

    // The application of the active window, cached (no round trip).
    virtual std::optional<ApplicationInfo> frontmostApplication() const = 0;
    // The bytes of the application's icon file (PNG or SVG), when found.
    virtual std::optional<std::string> iconData(const ApplicationInfo& app, int size) const = 0;
    // A screen locker is active: nothing may be tracked, corrected or typed.
    virtual bool isScreenLocked() const = 0;

    virtual NotificationCenter& notifications() = 0;
};

} // namespace vextil
