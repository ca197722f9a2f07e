#pragma once
#include <chrono>

namespace vextil {

using Seconds = std::chrono::duration<double>;

// Time sources. Spans and debounces use the monotonic clock; wall time only
// for values that are stored or sent (timestamps, expiry dates).
class Clock {
public:
    virtual ~Clock() = default;
    virtual Seconds monotonic() const = 0;
    virtual Seconds wallTime() const = 0; // since 1970-01-01 UTC
};

class SystemClock final : public Clock {
public:
    Seconds monotonic() const override;
    Seconds wallTime() const override;
};

} // namespace vextil
