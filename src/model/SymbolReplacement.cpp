/*
 * Converts a replacement pair to and from its JSON object, in the shape the record list codec asks
 * of a record.
 */
#include "model/SymbolReplacement.h"

#include "model/RecordFields.h"

namespace vextil {

nlohmann::json SymbolReplacement::toJson() const {
    return {{"id", id.string()}, {"symbol", symbol}, {"replacement", replacement}};
}

std::optional<SymbolReplacement> SymbolReplacement::fromJson(const nlohmann::json& j) {
    auto id = recordfields::requiredUuid(j, "id");
    auto symbol = recordfields::requiredString(j, "symbol");
    auto replacement = recordfields::requiredString(j, "replacement");
    // One bad field rejects the whole pair, so decodeRecordList would keep the element as stored.
    if (!id || !symbol || !replacement) return std::nullopt;
    return SymbolReplacement(*id, std::move(*symbol), std::move(*replacement));
}

} // namespace vextil
