#pragma once

struct _XDisplay;

namespace vextil::x11 {

// Installs the process's X error handler that records errors instead
// of ending the process: a window that vanished between two requests (a
// clipboard requestor, a closed application) is normal on a desktop.
void installQuietErrorHandler();

// Keeps the process alive when this connection breaks (the server ended):
// Xlib would otherwise call exit() on whichever thread noticed, while the
// main thread runs or exits too, and two exits at once crash in libc. The
// display's calls fail from then on; the toolkit's own connection ends the
// program on the main thread.
void surviveConnectionLoss(_XDisplay* display);
// Whether the server is gone for a display given to surviveConnectionLoss.
bool connectionLost(_XDisplay* display);

// Notes errors on one display while alive; ok() after an XSync tells whether
// the requests in between succeeded. Open it on the thread that uses the
// display.
class ErrorScope {
public:
    explicit ErrorScope(_XDisplay* display);
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    bool ok();
    // Called by the error handler for an error read on this thread.
    void noteError(_XDisplay* display, unsigned long serial);

private:
    _XDisplay* display_;
    unsigned long startSerial_;
    bool failed_ = false;
};

} // namespace vextil::x11
