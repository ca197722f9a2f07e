#pragma once
#include <functional>
#include <string>

namespace vextil {

// What kind of desktop session the program was started in, from its
// environment: the keyboard backend needs an X display, and a Wayland session
// shows it only the programs that run through XWayland.
class DesktopSession {
public:
    // The value of an environment variable, or null when it is unset.
    using Lookup = std::function<const char*(const char* name)>;

    static DesktopSession fromEnvironment(const Lookup& lookup);
    static DesktopSession current();

    bool isWayland() const { return wayland_; }
    bool hasXDisplay() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    static constexpr const char* waylandNotice =
        "vextil: this is a Wayland session. Wayland lets no program watch or type the keys of other "
        "programs' windows, so Vextil works only in programs that run through XWayland. For every "
        "program, log in to an X11 (Xorg) session.";
    static constexpr const char* noDisplayNotice =
        "vextil: no X display (DISPLAY is not set). Vextil needs an X11 session.";
    static constexpr const char* unreachableDisplayNotice =
        "vextil: the X display cannot be opened. Vextil needs an X11 session.";

private:
    bool wayland_ = false;
    std::string display_;
};

} // namespace vextil
