#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <set>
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

std::mutex lostMutex;
std::set<Display*> survivingDisplays;
std::set<Display*> lostDisplays;
XIOErrorHandler toolkitIOHandler = nullptr;

// Xlib's default handler, and the toolkits' that end in it, call exit().
int ioError(Display* display) {
    XIOErrorHandler next;
    {
        std::lock_guard lock(lostMutex);
        if (survivingDisplays.count(display)) {
            lostDisplays.insert(display);
            return 0;
        }
        next = toolkitIOHandler;
    }
    return next ? next(display) : 0;
}

// Called once ioError returned; returning keeps the process.
void keepProcess(Display*, void*) {}

} // namespace

_XDisplay* openConnection(const char* name) {
    installQuietErrorHandler();
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    std::lock_guard lock(lostMutex);
    survivingDisplays.insert(display);
    // Again each time: a toolkit started since may have put its own in place.
    XIOErrorHandler previous = XSetIOErrorHandler(ioError);
    if (previous != ioError) toolkitIOHandler = previous;
    XSetIOErrorExitHandler(display, keepProcess, nullptr);
    return display;
}

void closeConnection(_XDisplay* display) {
    if (!display) return;
    {
        // Another connection, the toolkit's too, may come at its address.
        std::lock_guard lock(lostMutex);
        survivingDisplays.erase(display);
        lostDisplays.erase(display);
    }
    XCloseDisplay(display);
}

bool connectionLost(_XDisplay* display) {
    std::lock_guard lock(lostMutex);
    return lostDisplays.count(display) != 0;
}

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
