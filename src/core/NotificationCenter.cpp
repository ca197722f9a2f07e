/*
 * Keeps the observers in a shared state block that the centre owns and that tokens and queued
 * deliveries reach through weak pointers. A post copies the matching entries under the lock, then
 * calls them without it, either at once or through the scheduler. Ids start at 1, so 0 marks an
 * empty token.
 */
#include "core/NotificationCenter.h"

#include "core/Scheduler.h"

namespace vextil {

struct NotificationCenterState {
    struct Entry {
        uint64_t id;
        std::string name;
        Delivery delivery;
        // Shared, so a copied entry can still run its handler after the original entry is erased.
        std::shared_ptr<NotificationCenter::Handler> handler;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    uint64_t nextId = 1;
    Scheduler* scheduler = nullptr;

    // Takes the mutex itself, which is not recursive, so the caller must not hold it.
    bool isLive(uint64_t id) {
        std::lock_guard lock(mutex);
        for (auto& e : entries)
            if (e.id == id) return true;
        return false;
    }
};

ObserverToken::ObserverToken(std::weak_ptr<NotificationCenterState> state, uint64_t id)
    : state_(std::move(state)), id_(id) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    // Without this the moved-from token would remove the observer in its destructor.
    other.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    // On self-assignment, reset would end the very observation being kept.
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    if (id_ == 0) return;
    // If the centre is gone, its entries went with it and only the id needs clearing.
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->mutex);
        std::erase_if(state->entries, [&](const auto& e) { return e.id == id_; });
    }
    id_ = 0;
}

NotificationCenter::NotificationCenter(Scheduler* scheduler)
    : state_(std::make_shared<NotificationCenterState>()) {
    state_->scheduler = scheduler;
}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::observe(const std::string& name, Delivery delivery, Handler handler) {
    std::lock_guard lock(state_->mutex);
    uint64_t id = state_->nextId++;
    state_->entries.push_back({id, name, delivery, std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(state_, id);
}

void NotificationCenter::post(const std::string& name, std::map<std::string, std::any> userInfo) {
    // A snapshot: an observer added by a handler misses the current notification.
    std::vector<NotificationCenterState::Entry> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& e : state_->entries)
            if (e.name == name) targets.push_back(e);
    }
    auto note = std::make_shared<Notification>(Notification{name, std::move(userInfo)});
    for (auto& e : targets) {
        // With no scheduler set, main-thread observers are called on the poster's thread.
        bool onMain = e.delivery == Delivery::MainThread && state_->scheduler &&
                      !state_->scheduler->isMainThread();
        if (!onMain) {
            // Handlers run outside the lock, so they may observe or post freely.
            if (state_->isLive(e.id)) (*e.handler)(*note);
            continue;
        }
        std::weak_ptr<NotificationCenterState> weak = state_;
        uint64_t id = e.id;
        auto handler = e.handler;
        state_->scheduler->postMain([weak, id, handler, note] {
            auto state = weak.lock();
            // The observer or the centre may have gone while the task was queued.
            if (state && state->isLive(id)) (*handler)(*note);
        });
    }
}

void NotificationCenter::setScheduler(Scheduler* scheduler) {
    std::lock_guard lock(state_->mutex);
    state_->scheduler = scheduler;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

} // namespace vextil
