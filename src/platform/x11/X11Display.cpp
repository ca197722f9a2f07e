#include "platform/x11/X11Display.h"

#include <mutex>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

void prepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

} // namespace

void X11Display::Closer::operator()(Display* d) const {
    x11::closeConnection(d);
}

std::optional<X11Display> X11Display::open(const std::string& name) {
    prepareXlib();
    // Failed grabs and vanished windows are answers, not reasons to exit.
    Display* d = x11::openConnection(name.empty() ? nullptr : name.c_str());
    if (!d) return std::nullopt;
    return X11Display(d);
}

int X11Display::xiOpcode() const {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(get(), "XInputExtension", &opcode, &event, &error)) return -1;
    return opcode;
}

std::optional<std::string> X11Display::missingKeyboardExtension() const {
    if (xiOpcode() < 0) return std::string("XInputExtension");
    int major = 2, minor = 2;
    if (XIQueryVersion(get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return std::string("XInputExtension 2.2");
    int ev = 0, err = 0, maj = 0, min = 0;
    if (!XTestQueryExtension(get(), &ev, &err, &maj, &min)) return std::string("XTEST");
    int opcode = 0;
    maj = XkbMajorVersion;
    min = XkbMinorVersion;
    if (!XkbQueryExtension(get(), &opcode, &ev, &err, &maj, &min)) return std::string("XKEYBOARD");
    return std::nullopt;
}

} // namespace vextil
