/*
 * Converts the answer to an upload between JSON and a record, refusing JSON without its three
 * required members.
 */
#include "services/DictionarySyncResponse.h"

#include "services/DictionaryRecordFields.h"

namespace vextil {

std::optional<DictionarySyncResponse> DictionarySyncResponse::decode(const nlohmann::json& json) {
    auto synced = dictionaryfields::boolean(json, "synced");
    auto wordCount = dictionaryfields::integer(json, "wordCount");
    auto syncedAt = dictionaryfields::string(json, "syncedAt");
    if (!synced || !wordCount || !syncedAt) return std::nullopt;
    // The values follow the field order declared in the header; reordering the fields there means
    // reordering them here.
    DictionarySyncResponse record{*synced, *wordCount, std::move(*syncedAt), std::nullopt};
    // Null or absence leaves the timestamp empty; text or a fraction such as 1.5 fails the record.
    if (!dictionaryfields::optionalInteger(json, "serverTimestamp", record.serverTimestamp)) return std::nullopt;
    return record;
}

nlohmann::json DictionarySyncResponse::encode() const {
    nlohmann::json json{{"synced", synced}, {"wordCount", wordCount}, {"syncedAt", syncedAt}};
    if (serverTimestamp) json["serverTimestamp"] = *serverTimestamp;
    return json;
}

} // namespace vextil
