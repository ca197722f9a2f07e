#pragma once

struct _XDisplay;

namespace vextil::x11 {

// Installs the process's X error handler that records errors instead
// of ending the process: a window that vanished between two requests (a
// clipboard requestor, a closed application) is normal on a desktop.
void installQuietErrorHandler();

// A connection of the program's own (nullptr when the server cannot be
// reached; a null name means $DISPLAY), with the quiet error handler. When
// the server ends it keeps the process: Xlib would otherwise call exit() on
// whichever thread noticed, while the main thread runs or exits too, and two
// exits at once crash in libc. Its calls fail from then on; the toolkit's own
// connection ends the program on the main thread.
_XDisplay* openConnection(const char* name);
// Closes a connection from openConnection.
void closeConnection(_XDisplay* display);
// Whether the server is gone for a connection from openConnection.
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
