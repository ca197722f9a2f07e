#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vextil {

using Bytes = std::vector<uint8_t>;
// The kinds of value a setting can hold.
using SettingValue = std::variant<bool, int64_t, double, std::string, Bytes>;

// Posted (with no payload) on the store's notification centre after every change.
inline constexpr const char* settingsDidChangeNotification = "settingsDidChange";

// The settings-store abstraction every store, handler and service receives.
class KeyValueStoreProtocol {
public:
    virtual ~KeyValueStoreProtocol() = default;
    // The bytes under key; absent when nothing or not a byte buffer.
    virtual std::optional<Bytes> data(const std::string& key) const = 0;
    // Stores the value; an absent value removes the key.
    virtual void set(const std::string& key, std::optional<SettingValue> value) = 0;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // The stored (or registered) Boolean; false when absent or not a Boolean.
    virtual bool boolean(const std::string& key) const = 0;
    // The stored value, else the registered default, else absent.
    virtual std::optional<SettingValue> object(const std::string& key) const = 0;
    virtual void removeObject(const std::string& key) = 0;
    // Defaults in the registration domain: read when nothing is stored under
    // the key, never persisted. Later registrations of a key replace earlier ones.
    virtual void registerDefaults(const std::map<std::string, SettingValue>& defaults) = 0;

    // Convenience readers over object().
    std::optional<int64_t> integer(const std::string& key) const {
        auto v = object(key);
        if (!v) return std::nullopt;
        if (auto i = std::get_if<int64_t>(&*v)) return *i;
        return std::nullopt;
    }
    std::optional<double> number(const std::string& key) const {
        auto v = object(key);
        if (!v) return std::nullopt;
        if (auto d = std::get_if<double>(&*v)) return *d;
        if (auto i = std::get_if<int64_t>(&*v)) return static_cast<double>(*i);
        return std::nullopt;
    }
};

} // namespace vextil
