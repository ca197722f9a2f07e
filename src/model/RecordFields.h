#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"

// Field readers shared by the records' decoders. Text enters as NFC.
namespace vextil::recordfields {

// The member as text; absent when missing, null or not a string.
std::optional<std::string> requiredString(const nlohmann::json& object, const char* key);
// Missing or null reads as fallback; any other non-string fails (absent).
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key, const std::string& fallback);
std::optional<bool> requiredBool(const nlohmann::json& object, const char* key);
std::optional<Uuid> requiredUuid(const nlohmann::json& object, const char* key);

} // namespace vextil::recordfields
