#pragma once
#include <string>

#include "ChildProcess.h"

namespace vextil::e2e {

// A private X server for one test binary: Xvfb on a free display (-displayfd,
// -noreset), the us,ru layouts and openbox as window manager.
class XvfbSession {
public:
    XvfbSession();
    bool ok() const { return !display_.empty() && error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }
    // A panel with a notification area (trayer), as a desktop has one; true
    // once it owns the tray selection. Stopping it leaves a bare window manager.
    bool startTrayHost();
    void stopTrayHost();
    // The server ends under its clients, as at a logout.
    void stopServer();

private:
    bool startServer();
    bool run(const std::vector<std::string>& argv);
    bool startWindowManager();

    ChildProcess server_;
    ChildProcess windowManager_;
    ChildProcess trayHost_;
    std::string display_;
    std::string error_;
};

} // namespace vextil::e2e
