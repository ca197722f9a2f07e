#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace vextil::e2e {

// Polls a condition on the real server until it holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                      const std::function<void()>& between = {}) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (between) between();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace vextil::e2e
