#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vextil::dictionaryfields {

// Members of the synchronisation records, read strictly: a member of another
// type reads as absent, and integers must fit a signed 64-bit value.
inline const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<int64_t> integer(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return value->get<int64_t>();
}

inline std::optional<std::string> string(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

inline std::optional<bool> boolean(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// An optional member: absent or null is fine, another type fails.
inline bool optionalInteger(const nlohmann::json& object, const char* name, std::optional<int64_t>& out) {
    const auto* value = member(object, name);
    if (!value || value->is_null()) return true;
    out = integer(object, name);
    return out.has_value();
}

} // namespace vextil::dictionaryfields
