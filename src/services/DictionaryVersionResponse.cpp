/*
 * Converts the server's version answer between JSON and its record; encode writes the same two
 * member names that decode reads, so a record survives the round trip.
 */
#include "services/DictionaryVersionResponse.h"

#include "services/DictionaryRecordFields.h"

namespace vextil {

std::optional<DictionaryVersionResponse> DictionaryVersionResponse::decode(const nlohmann::json& json) {
    auto timestamp = dictionaryfields::integer(json, "timestamp");
    auto hash = dictionaryfields::string(json, "hash");
    if (!timestamp || !hash) return std::nullopt;
    return DictionaryVersionResponse{*timestamp, std::move(*hash)};
}

nlohmann::json DictionaryVersionResponse::encode() const { return {{"timestamp", timestamp}, {"hash", hash}}; }

} // namespace vextil
