#pragma once
#include <chrono>
#include <memory>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include "platform/x11/XkbKeymap.h"

namespace vextil::e2e {

// Keys typed as a user would: XTest device events on the Xvfb keyboard, not
// on the core keyboard that the program itself posts on.
class UserKeyboard {
public:
    explicit UserKeyboard(const std::string& display);
    ~UserKeyboard();
    bool ok() const { return device_ != nullptr; }

    void key(unsigned xKeycode, bool down);
    void tap(unsigned xKeycode);
    // Pressed, held for the given time, then released, as a finger does.
    void hold(unsigned xKeycode, std::chrono::milliseconds held);
    // Types text in the current group, pausing between keys.
    bool type(const std::string& text, std::chrono::microseconds between = std::chrono::microseconds(0));
    // A virtual key with the EventFlags modifiers held around it.
    void chord(int64_t virtualKey, uint64_t modifiers);
    int group();

private:
    Display* display_ = nullptr;
    XDevice* device_ = nullptr;
    std::unique_ptr<XkbKeymap> keymap_;
};

} // namespace vextil::e2e
