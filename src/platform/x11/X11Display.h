#pragma once
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace vextil {

// One connection to the X server, closed when the object goes. Each thread that
// talks to the server uses its own connection.
class X11Display {
public:
    // nullopt when the server cannot be reached. An empty name means $DISPLAY.
    static std::optional<X11Display> open(const std::string& name = {});

    Display* get() const { return display_.get(); }
    operator Display*() const { return display_.get(); }
    int fd() const { return ConnectionNumber(display_.get()); }
    Window root() const { return DefaultRootWindow(display_.get()); }

    // XInput 2.2, XTest and XKB: what the keyboard backend needs of the server.
    // On failure, the name of the first missing extension.
    std::optional<std::string> missingKeyboardExtension() const;
    // XInput opcode, valid after a successful missingKeyboardExtension check.
    int xiOpcode() const;

    // The core keyboard: the master keyboard the applications' keys come
    // from. -1 when the server has none.
    int coreKeyboardId() const;
    // A key posted on the core keyboard itself rather than through its XTest
    // keyboard, so that the core keyboard does not change its source device:
    // toolkits answer that by reading the whole keymap again, a few
    // milliseconds before a correction's keys show.
    void fakeCoreKey(int coreKeyboardId, unsigned keycode, bool down) const;

private:
    struct Closer {
        void operator()(Display* d) const;
    };
    explicit X11Display(Display* d) : display_(d) {}
    std::unique_ptr<Display, Closer> display_;
};

} // namespace vextil
