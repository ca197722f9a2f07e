#pragma once
#include <chrono>
#include <string>

#include "ChildProcess.h"

namespace vextil::e2e {

// The test's text window (a Qt program) and the text it reports.
class TextWindowProcess {
public:
    TextWindowProcess(const std::string& display, const std::string& name);
    ~TextWindowProcess();
    // The window has the keyboard focus.
    bool ready() const { return ready_; }
    std::string text() const;
    bool waitForText(const std::string& expected,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    void close();

private:
    std::string path_;
    ChildProcess process_;
    bool ready_ = false;
};

} // namespace vextil::e2e
