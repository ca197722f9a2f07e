#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace vextil::x11 {
namespace {

// The scopes open on this thread. Each thread talks to the server through a
// connection of its own, so an error comes to the thread that made the
// request. (A table by connection mistook a new connection for a closed one
// opened at the same address, whose serials were higher.)
thread_local std::vector<ErrorScope*> openScopes;

int recordError(Display* display, XErrorEvent* event) {
    for (ErrorScope* scope : openScopes) scope->noteError(display, event->serial);
    return 0;
}

} // namespace

void installQuietErrorHandler() { XSetErrorHandler(recordError); }

ErrorScope::ErrorScope(_XDisplay* display) : display_(display), startSerial_(NextRequest(display)) {
    // Again each time: a toolkit started since (Qt does) may have put its own
    // quiet handler in place, and no scope would see its errors.
    installQuietErrorHandler();
    openScopes.push_back(this);
}

ErrorScope::~ErrorScope() { openScopes.erase(std::find(openScopes.begin(), openScopes.end(), this)); }

void ErrorScope::noteError(_XDisplay* display, unsigned long serial) {
    if (display == display_ && serial >= startSerial_) failed_ = true;
}

bool ErrorScope::ok() {
    XSync(display_, False);
    return !failed_;
}

} // namespace vextil::x11
