#pragma once
#include <map>
#include <optional>
#include <string>

#include "core/NotificationCenter.h"
#include "platform/Workspace.h"

namespace vextil::fakes {

// A desktop whose frontmost application, lock state and wakes the test sets.
class FakeWorkspace final : public Workspace {
public:
    explicit FakeWorkspace(Scheduler* scheduler = nullptr) : center_(scheduler) {}

    std::optional<ApplicationInfo> frontmostApplication() const override { return frontmost_; }
    std::optional<std::string> iconData(const ApplicationInfo& app, int size) const override;
    bool isScreenLocked() const override { return locked_; }
    NotificationCenter& notifications() override { return center_; }

    // Makes the application frontmost and announces it.
    void activate(const ApplicationInfo& app);
    void activate(const std::string& bundleIdentifier, const std::string& name = {});
    // No application frontmost (nothing is announced).
    void clearFrontmost() { frontmost_.reset(); }
    void setScreenLocked(bool locked);
    void wake();
    void setIcon(const std::string& bundleIdentifier, std::string bytes) { icons_[bundleIdentifier] = std::move(bytes); }

    int activationCount() const { return activations_; }

private:
    NotificationCenter center_;
    std::optional<ApplicationInfo> frontmost_;
    std::map<std::string, std::string> icons_;
    bool locked_ = false;
    int activations_ = 0;
};

} // namespace vextil::fakes
