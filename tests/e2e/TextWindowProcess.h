#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vextil::e2e {

// The test's text window (a Qt program) and the text it reports.
class TextWindowProcess {
public:
    // options: the window's own ("--menu-bar").
    TextWindowProcess(const std::string& display, const std::string& name, std::vector<std::string> options = {});
    ~TextWindowProcess();
    // The window has the keyboard focus.
    bool ready() const { return ready_; }
    std::string text() const;
    // With "--menu-bar": the Alt presses ("A") and releases ("a") it got.
    std::string altKeys() const;
    bool waitForText(const std::string& expected,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    void close();

private:
    std::string path_;
    ChildProcess process_;
    bool ready_ = false;
};

} // namespace vextil::e2e
