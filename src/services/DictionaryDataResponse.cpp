/*
 * Converts the word list record to and from JSON; decoding is all or nothing, so one unusable
 * known member rejects the whole answer.
 */
#include "services/DictionaryDataResponse.h"

#include "services/DictionaryRecordFields.h"

namespace vextil {

std::optional<DictionaryDataResponse> DictionaryDataResponse::decode(const nlohmann::json& json) {
    const auto* words = dictionaryfields::member(json, "words");
    if (!words || !words->is_array()) return std::nullopt;
    DictionaryDataResponse record;
    record.words.reserve(words->size());
    for (const auto& word : *words) {
        // One entry that is not text fails the whole list instead of being skipped, so no
        // shortened list comes out.
        if (!word.is_string()) return std::nullopt;
        record.words.push_back(word.get<std::string>());
    }
    auto wordCount = dictionaryfields::integer(json, "wordCount");
    auto updatedAt = dictionaryfields::string(json, "updatedAt");
    if (!wordCount || !updatedAt) return std::nullopt;
    // Taken as sent, not compared with the list: two words with a count of 5 still decode.
    record.wordCount = *wordCount;
    record.updatedAt = std::move(*updatedAt);
    if (!dictionaryfields::optionalInteger(json, "timestamp", record.timestamp)) return std::nullopt;
    return record;
}

nlohmann::json DictionaryDataResponse::encode() const {
    nlohmann::json json{{"words", words}, {"wordCount", wordCount}, {"updatedAt", updatedAt}};
    if (timestamp) json["timestamp"] = *timestamp;
    return json;
}

} // namespace vextil
