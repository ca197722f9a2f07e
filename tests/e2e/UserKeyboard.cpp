/*
 * Plays a user's keystrokes into an X server through XTest, on one input device picked by name.
 * tap, hold, type and chord only choose keycodes, order and pauses; key() sends every event. The
 * constructor can end without a device, so ok() has to be true before anything is typed.
 */
#include "UserKeyboard.h"

#include <cstring>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include "core/KeyEvent.h"
#include "core/Text.h"
#include "platform/x11/X11KeyMap.h"

namespace vextil::e2e {

UserKeyboard::UserKeyboard(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display_, &count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(devices[i].name, "Xvfb keyboard") == 0) device_ = XOpenDevice(display_, devices[i].id);
    if (devices) XFreeDeviceList(devices);
    keymap_ = std::make_unique<XkbKeymap>(display_);
}

UserKeyboard::~UserKeyboard() {
    if (device_) XCloseDevice(display_, device_);
    if (display_) XCloseDisplay(display_);
}

void UserKeyboard::key(unsigned xKeycode, bool down) {
    XTestFakeDeviceKeyEvent(display_, device_, xKeycode, down ? True : False, nullptr, 0, CurrentTime);
    // Without the flush the event could sit in Xlib's output buffer while hold() or type() sleeps,
    // and the pause would not reach the server.
    XFlush(display_);
}

void UserKeyboard::tap(unsigned xKeycode) {
    key(xKeycode, true);
    key(xKeycode, false);
}

void UserKeyboard::hold(unsigned xKeycode, std::chrono::milliseconds held) {
    key(xKeycode, true);
    std::this_thread::sleep_for(held);
    key(xKeycode, false);
}

int UserKeyboard::group() {
    XkbStateRec st{};
    XkbGetState(display_, XkbUseCoreKbd, &st);
    return st.group;
}

bool UserKeyboard::type(const std::string& text, std::chrono::microseconds between) {
    XkbStateRec st{};
    // Group and locks are read once for the whole text, so a layout switch midway goes unnoticed.
    XkbGetState(display_, XkbUseCoreKbd, &st);
    unsigned shift = *X11KeyMap::keycodeForModifier(EventFlags::Shift);
    for (char32_t cp : text::toUtf32(text)) {
        auto stroke = keymap_->strokeFor(cp == U'\n' ? U'\r' : cp, st.group, st.locked_mods & (LockMask | Mod2Mask));
        // Characters before the one without a stroke have already been typed.
        if (!stroke) return false;
        if (stroke->shift) key(shift, true);
        tap(stroke->keycode);
        if (stroke->shift) key(shift, false);
        if (between.count() > 0) std::this_thread::sleep_for(between);
    }
    return true;
}

void UserKeyboard::chord(int64_t virtualKey, uint64_t modifiers) {
    std::vector<unsigned> held;
    for (uint64_t bit : {EventFlags::Control, EventFlags::Option, EventFlags::Shift, EventFlags::Command})
        if (modifiers & bit) held.push_back(*X11KeyMap::keycodeForModifier(bit));
    // Released in reverse: Control and Shift go down in that order, the key is tapped, then Shift
    // comes up before Control.
    for (unsigned kc : held) key(kc, true);
    tap(*X11KeyMap::xKeycode(virtualKey));
    for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
}

} // namespace vextil::e2e
