/*
 * Opens and owns an X connection, checks it for the extensions that keyboard work needs, and posts
 * keys on it. Opening prepares Xlib for threads first and goes through the shared connection
 * helpers, which the closer uses as well. The core keyboard's id is looked up separately and
 * handed back in by the caller for each key.
 */
#include "platform/x11/X11Display.h"

#include <cstring>
#include <mutex>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

// XInitThreads has to come before other Xlib calls when several threads use Xlib. Threads that
// open at the same time wait here for the first.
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

// Takes the first master keyboard whose name starts with "Virtual core", so masters added under
// other names are passed over.
int X11Display::coreKeyboardId() const {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(get(), XIAllMasterDevices, &count);
    int id = -1;
    for (int i = 0; i < count && id < 0; ++i)
        if (info[i].use == XIMasterKeyboard && std::strstr(info[i].name, "Virtual core") == info[i].name)
            id = info[i].deviceid;
    if (info) XIFreeDeviceInfo(info);
    return id;
}

void X11Display::fakeCoreKey(int coreKeyboardId, unsigned keycode, bool down) const {
    // Without a core keyboard the key goes through the XTest keyboard instead.
    if (coreKeyboardId < 0) {
        XTestFakeKeyEvent(get(), keycode, down ? True : False, CurrentTime);
        return;
    }
    // The server takes a device event for any device it names; nothing of
    // the handle but its id is read, and a core device cannot be opened.
    XDevice device{};
    device.device_id = static_cast<XID>(coreKeyboardId);
    XTestFakeDeviceKeyEvent(get(), &device, keycode, down ? True : False, nullptr, 0, CurrentTime);
}

std::optional<std::string> X11Display::missingKeyboardExtension() const {
    if (xiOpcode() < 0) return std::string("XInputExtension");
    // The numbers go in as the version wanted and come back as the one the server supports: 2.1
    // fails the test, 2.2 passes.
    int major = 2, minor = 2;
    if (XIQueryVersion(get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return std::string("XInputExtension 2.2");
    int ev = 0, err = 0, maj = 0, min = 0;
    if (!XTestQueryExtension(get(), &ev, &err, &maj, &min)) return std::string("XTEST");
    int opcode = 0;
    // Set again because the XTEST query left its own version in them.
    maj = XkbMajorVersion;
    min = XkbMinorVersion;
    if (!XkbQueryExtension(get(), &opcode, &ev, &err, &maj, &min)) return std::string("XKEYBOARD");
    return std::nullopt;
}

} // namespace vextil
