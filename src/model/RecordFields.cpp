/*
 * Reads typed fields out of JSON without throwing on a missing key or wrong type; the readers look
 * members up through member() and report failure as an absent value.
 */
#include "model/RecordFields.h"

#include "core/Text.h"

namespace vextil::recordfields {

namespace {
// Checks for an object first, so the required readers can be handed an array or null and simply
// return absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

std::optional<std::string> requiredString(const nlohmann::json& object, const char* key) {
    auto m = member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return text::nfc(m->get_ref<const std::string&>());
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key, const std::string& fallback) {
    // member() gives null for a non-object as well, which would otherwise be taken for a missing
    // key and answered with the fallback.
    if (!object.is_object()) return std::nullopt;
    auto m = member(object, key);
    if (!m || m->is_null()) return fallback;
    if (!m->is_string()) return std::nullopt;
    return text::nfc(m->get_ref<const std::string&>());
}

std::optional<bool> requiredBool(const nlohmann::json& object, const char* key) {
    auto m = member(object, key);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

std::optional<Uuid> requiredUuid(const nlohmann::json& object, const char* key) {
    auto m = member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return Uuid::parse(m->get_ref<const std::string&>());
}

} // namespace vextil::recordfields
