#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vextil {

class Scheduler;

struct Notification {
    std::string name;
    std::map<std::string, std::any> userInfo;

    // The value under key when it holds a T, else nullptr (a mistyped payload
    // reads as absent).
    template <class T>
    const T* get(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

enum class Delivery { PosterThread, MainThread };

class NotificationCenter;

// Keeps an observation alive; destroying or resetting it removes the observer,
// so a callback can never outlive its owner.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();
    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<struct NotificationCenterState> state, uint64_t id);
    std::weak_ptr<struct NotificationCenterState> state_;
    uint64_t id_ = 0;
};

// Named notifications with payloads. Posting is thread-safe; observers choose
// delivery on the poster's thread or on the main thread (through the scheduler).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(Scheduler* scheduler = nullptr);
    ~NotificationCenter();

    [[nodiscard]] ObserverToken observe(const std::string& name, Delivery delivery, Handler handler);
    void post(const std::string& name, std::map<std::string, std::any> userInfo = {});

    // Process-wide default centre; wired at start-up, tests use their own.
    static NotificationCenter& defaultCenter();

    // Where main-thread deliveries go; set once at start-up.
    void setScheduler(Scheduler* scheduler);

private:
    std::shared_ptr<NotificationCenterState> state_;
};

} // namespace vextil
