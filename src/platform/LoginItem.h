#pragma once
#include <string>

#include "core/Result.h"

namespace vextil {

// Starting the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Failures carry a short reason for diagnostics (no paths of the user's).
    virtual Status<> registerItem() = 0;
    // Succeeds when nothing was registered.
    virtual Status<> unregisterItem() = 0;
    virtual bool isRegistered() const = 0;
};

} // namespace vextil
