#pragma once

namespace vextil {

// The cached answer to whether the program may observe and drive the desktop.
class AccessibilityPermissionsMonitorProtocol {
public:
    virtual ~AccessibilityPermissionsMonitorProtocol() = default;
    // Cheap and synchronous; safe on the key path.
    virtual bool hasPermissions() const = 0;
};

} // namespace vextil
