#include "app/DesktopSession.h"

#include <cstdlib>
#include <string_view>

namespace vextil {

DesktopSession DesktopSession::fromEnvironment(const Lookup& lookup) {
    auto value = [&](const char* name) -> std::string_view {
        const char* v = lookup(name);
        return v ? std::string_view(v) : std::string_view();
    };
    DesktopSession session;
    // The session type is the desktop's own word; a Wayland socket alone also
    // means the desktop is Wayland, whatever XWayland offers beside it.
    auto type = value("XDG_SESSION_TYPE");
    session.wayland_ = type == "wayland" || (type != "x11" && !value("WAYLAND_DISPLAY").empty());
    session.display_ = std::string(value("DISPLAY"));
    return session;
}

DesktopSession DesktopSession::current() {
    return fromEnvironment([](const char* name) { return std::getenv(name); });
}

} // namespace vextil
