#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace vextil::x11 {
namespace {

// The serial of the last failed request per connection, few connections.
struct LastError {
    std::atomic<Display*> display{nullptr};
    std::atomic<unsigned long> serial{0};
};
LastError lastErrors[16];

int recordError(Display* display, XErrorEvent* event) {
    for (auto& slot : lastErrors) {
        Display* expected = nullptr;
        if (slot.display.load() == display || slot.display.compare_exchange_strong(expected, display)) {
            slot.serial.store(event->serial);
            break;
        }
    }
    return 0;
}

unsigned long lastErrorSerial(Display* display) {
    for (auto& slot : lastErrors)
        if (slot.display.load() == display) return slot.serial.load();
    return 0;
}

} // namespace

void installQuietErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(recordError); });
}

ErrorScope::ErrorScope(_XDisplay* display) : display_(display), startSerial_(NextRequest(display)) {
    installQuietErrorHandler();
}

ErrorScope::~ErrorScope() = default;

bool ErrorScope::ok() {
    XSync(display_, False);
    return lastErrorSerial(display_) < startSerial_;
}

} // namespace vextil::x11
