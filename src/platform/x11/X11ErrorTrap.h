#pragma once

struct _XDisplay;

namespace vextil::x11 {

// Installs, once per process, an X error handler that records errors instead
// of ending the process: a window that vanished between two requests (a
// clipboard requestor, a closed application) is normal on a desktop.
void installQuietErrorHandler();

// Counts errors on one display while alive; ok() after an XSync tells whether
// the requests in between succeeded.
class ErrorScope {
public:
    explicit ErrorScope(_XDisplay* display);
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    bool ok();

private:
    _XDisplay* display_;
    unsigned long startSerial_;
};

} // namespace vextil::x11
