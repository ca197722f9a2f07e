/*
 * Keeps settings in two maps, one for written values and one for registered defaults; a read looks
 * in the written one first. The typed getters go through object() and removal goes through set(),
 * so the lookup order, the write count and the notification each live in one place. One mutex
 * guards both maps and the counter.
 */
#pragma once
#include <map>
#include <mutex>

#include "core/NotificationCenter.h"
#include "model/KeyValueStoreProtocol.h"

namespace vextil::fakes {

// A settings store in memory, with a registration domain and the change
// notification, for tests that do not care about persistence.
class InMemoryKeyValueStore final : public KeyValueStoreProtocol {
public:
    explicit InMemoryKeyValueStore(NotificationCenter* center = nullptr) : center_(center) {}

    std::optional<Bytes> data(const std::string& key) const override {
        auto v = object(key);
        // A value of another type reads like a missing one.
        if (v)
            if (auto b = std::get_if<Bytes>(&*v)) return *b;
        return std::nullopt;
    }
    void set(const std::string& key, std::optional<SettingValue> value) override {
        {
            // Released before the post below: an observer that reads a setting from within post()
            // would otherwise lock this non-recursive mutex twice.
            std::lock_guard lock(mutex_);
            if (value) values_[key] = *value;
            else values_.erase(key);
            // Counts calls, not changes: removing an absent key counts too.
            ++writes_;
        }
        if (center_) center_->post(settingsDidChangeNotification);
    }
    std::optional<std::string> string(const std::string& key) const override {
        auto v = object(key);
        if (v)
            if (auto s = std::get_if<std::string>(&*v)) return *s;
        return std::nullopt;
    }
    bool boolean(const std::string& key) const override {
        auto v = object(key);
        if (v)
            if (auto b = std::get_if<bool>(&*v)) return *b;
        return false;
    }
    std::optional<SettingValue> object(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        if (auto it = values_.find(key); it != values_.end()) return it->second;
        if (auto it = registered_.find(key); it != registered_.end()) return it->second;
        return std::nullopt;
    }
    // Only the written value goes, so a registered default shows through again.
    void removeObject(const std::string& key) override { set(key, std::nullopt); }

    void registerDefaults(const std::map<std::string, SettingValue>& defaults) override {
        // Merges into earlier defaults, without counting a write or notifying.
        std::lock_guard lock(mutex_);
        for (auto& [k, v] : defaults) registered_[k] = v;
    }
    // Only what was written, without the registration domain.
    bool isStored(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return values_.count(key) != 0;
    }
    int writeCount() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    NotificationCenter* center_;
    mutable std::mutex mutex_;
    std::map<std::string, SettingValue> values_;
    std::map<std::string, SettingValue> registered_;
    int writes_ = 0;
};

} // namespace vextil::fakes
