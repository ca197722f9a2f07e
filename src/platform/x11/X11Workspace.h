#pragma once
#include <memory>

#include "core/Scheduler.h"
#include "platform/Workspace.h"

namespace vextil {

// The frontmost application from the window manager's _NET_ACTIVE_WINDOW,
// named by its desktop file (or its window class), with activation, wake
// and screen-lock notices. Main thread only, on its own X connection.
class X11Workspace final : public Workspace {
public:
    // nullptr when the display cannot be opened.
    static std::unique_ptr<X11Workspace> open(Scheduler& scheduler, const char* displayName = nullptr);
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<ApplicationInfo> frontmostApplication() const override;
    std::optional<std::string> iconData(const ApplicationInfo& app, int size) const override;
    bool isScreenLocked() const override;
    NotificationCenter& notifications() override;

    // Handles what the server sent; the connection's socket notifier calls it too.
    void processEvents();

private:
    struct Impl;
    explicit X11Workspace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vextil
