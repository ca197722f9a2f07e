/*
 * Starts the X server, sets its layouts, then starts the window manager, in that order because the
 * later two need the display name the server reports. The first step to fail leaves its message in
 * error_ and ends the start. Readiness is polled over short-lived X connections, since a started
 * process may not serve its clients yet.
 */
#include "XvfbSession.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "E2EWait.h"

namespace vextil::e2e {

XvfbSession::XvfbSession() {
    if (!startServer()) return;
    if (!run({"setxkbmap", "-display", display_, "-layout", "us,ru", "-option", ""})) {
        error_ = "setxkbmap failed";
        return;
    }
    if (!startWindowManager()) error_ = "openbox did not start";
}

bool XvfbSession::startServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    server_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                            "-screen", "0", "1024x768x24"},
                           {}, fds[1]);
    // Xvfb writes to its own copy; with ours still open, the read below would never see end of
    // file if Xvfb died.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Ten seconds for each byte, up to the newline: "99\n" gives display ":99".
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not report a display";
        return false;
    }
    display_ = ":" + number;
    return true;
}

bool XvfbSession::run(const std::vector<std::string>& argv) {
    ChildProcess p(argv);
    int status = p.waitExit(10000);
    return status == 0;
}

bool XvfbSession::startWindowManager() {
    windowManager_ = ChildProcess({"openbox", "--sm-disable"}, {"DISPLAY=" + display_});
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool up = waitUntil([&] {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        // A missing property also returns Success, with n at 0, so only n == 1 shows that the
        // window manager has announced itself.
        bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &n, &after, &data) == Success && n == 1;
        if (data) XFree(data);
        return found;
    }, std::chrono::milliseconds(10000));
    XCloseDisplay(d);
    return up;
}

bool XvfbSession::startTrayHost() {
    trayHost_ = ChildProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--SetDockType", "true", "--SetPartialStrut", "true"},
                             {"DISPLAY=" + display_});
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    // The tray selection is named per screen: _NET_SYSTEM_TRAY_S0 on screen 0. A failure here
    // leaves error_ alone, so ok() stays true.
    Atom selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    bool up = waitUntil([&] { return XGetSelectionOwner(d, selection) != None; }, std::chrono::milliseconds(10000));
    XCloseDisplay(d);
    return up;
}

void XvfbSession::stopTrayHost() { trayHost_ = ChildProcess(); }

// display_ is kept, so ok() tells how the start went, not whether the server still runs.
void XvfbSession::stopServer() { server_ = ChildProcess(); }

} // namespace vextil::e2e
