/*
 * Reads the steady and the system clock and converts both readings to fractional seconds in a
 * double.
 */
#include "core/Clock.h"

namespace vextil {

Seconds SystemClock::monotonic() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch());
}

Seconds SystemClock::wallTime() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch());
}

} // namespace vextil
