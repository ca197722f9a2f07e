#pragma once
#include <string>

namespace vextil {

// The keyboard side of the excluded programs: whether the layout-switch
// hotkey must do nothing in an application. Main thread.
class ExclusionServiceProtocol {
public:
    virtual ~ExclusionServiceProtocol() = default;
    virtual std::string currentAppBundleID() const = 0;
    virtual void updateCurrentApp(const std::string& bundleIdentifier) = 0;
    virtual bool isExcluded(const std::string& bundleIdentifier) const = 0;
};

} // namespace vextil
