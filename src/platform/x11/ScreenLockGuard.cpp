/*
 * Polls the X server from a repeating main-thread timer and reports changes between locked and
 * unlocked. Each probe drains the event queue, tries a keyboard grab that cannot succeed to see
 * whether another client holds one, and asks the screen saver extension for its state. The saver
 * counts at once, a grab only after several probes in a row. While the process holds a grab of its
 * own, probing is suspended and the last answer stands.
 */
#include "platform/x11/ScreenLockGuard.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <atomic>

#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

// Shared by the whole process, because a grab made on another connection looks foreign to the
// probe's. It is a count, so grabs may overlap, but every true needs its false or probing stays
// suspended.
std::atomic<int> ownGrabs{0};

} // namespace

struct ScreenLockGuard::Impl {
    Display* display = nullptr;
    Scheduler& scheduler;
    ChangeHandler onChange;
    Window probeWindow = 0;
    bool hasSaverExtension = false;
    bool locked = false;
    int grabbedProbes = 0;
    TaskHandlePtr timer;

    Impl(Display* d, Scheduler& s, ChangeHandler handler) : display(d), scheduler(s), onChange(std::move(handler)) {}
    ~Impl() {
        // The timer goes first, since its callback uses this object and the connection closed
        // below.
        if (timer) timer->cancel();
        if (probeWindow) XDestroyWindow(display, probeWindow);
        x11::closeConnection(display);
    }

    bool saverOn() {
        if (!hasSaverExtension) return false;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info) return false;
        bool on = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) && info->state == ScreenSaverOn;
        XFree(info);
        return on;
    }

    // Grabbing for a window that is not mapped never succeeds, but the server
    // reports someone else's grab before it looks at the window, so this
    // learns of a foreign grab without taking the keyboard from anyone.
    bool foreignGrab() {
        int result = XGrabKeyboard(display, probeWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (result == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
        // With no foreign grab the usual answer is GrabNotViewable, which counts as free.
        return result == AlreadyGrabbed || result == GrabFrozen;
    }

    void probe() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);  // screen saver notices: the probe below reads the state
        }
        // Leaves before the count is touched, so a run of foreign grabs goes on afterwards where
        // it stopped.
        if (ownGrabs.load() > 0) return;  // cannot tell ours from a locker's
        grabbedProbes = foreignGrab() ? grabbedProbes + 1 : 0;
        // With a limit of 3 and probes 0.5 s apart, a grab first seen at 0 s locks at 1 s. One
        // probe without it resets the count.
        bool now = saverOn() || grabbedProbes >= grabbedProbesForLock;
        if (now == locked) return;
        // Set before the handler runs, so a handler that asks isLocked gets the new state.
        locked = now;
        if (onChange) onChange(now);
    }
};

std::unique_ptr<ScreenLockGuard> ScreenLockGuard::open(Scheduler& scheduler, ChangeHandler onChange,
                                                       const char* displayName) {
    Display* display = x11::openConnection(displayName);
    if (!display) return nullptr;
    auto impl = std::make_unique<Impl>(display, scheduler, std::move(onChange));
    int eventBase = 0, errorBase = 0;
    impl->hasSaverExtension = XScreenSaverQueryExtension(display, &eventBase, &errorBase);
    if (impl->hasSaverExtension) XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
    impl->probeWindow = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                                      InputOnly, CopyFromParent, 0, nullptr);
    XSync(display, False);
    auto guard = std::unique_ptr<ScreenLockGuard>(new ScreenLockGuard(std::move(impl)));
    Impl* raw = guard->impl_.get();
    // The raw pointer stays valid when the guard is moved to the caller, as Impl has its own heap
    // block.
    raw->timer = scheduler.repeatMain(Seconds(probeIntervalSeconds), [raw] { raw->probe(); });
    return guard;
}

ScreenLockGuard::ScreenLockGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScreenLockGuard::~ScreenLockGuard() = default;

bool ScreenLockGuard::isLocked() const { return impl_->locked; }
void ScreenLockGuard::probe() { impl_->probe(); }

void ScreenLockGuard::noteOwnKeyboardGrab(bool active) { ownGrabs.fetch_add(active ? 1 : -1); }

} // namespace vextil
