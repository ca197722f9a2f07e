/*
 * Converts a prompt to and from JSON, refusing a record as a whole when a field is unusable.
 */
#include "model/PromptModel.h"

#include "model/RecordFields.h"

namespace vextil {

nlohmann::json PromptModel::toJson() const {
    return {{"id", id.string()}, {"title", title}, {"content", content}, {"hotkey", hotkey}, {"model", model}};
}

std::optional<PromptModel> PromptModel::fromJson(const nlohmann::json& j) {
    auto id = recordfields::requiredUuid(j, "id");
    auto title = recordfields::requiredString(j, "title");
    auto content = recordfields::optionalString(j, "content", "");
    auto hotkey = recordfields::optionalString(j, "hotkey", "");
    auto model = recordfields::optionalString(j, "model", defaultModel);
    // A record with only id and title passes, since the other three have fallbacks; "content": 5
    // fails, because a wrong type gets no fallback.
    if (!id || !title || !content || !hotkey || !model) return std::nullopt;
    return PromptModel(*id, std::move(*title), std::move(*content), std::move(*hotkey), std::move(*model));
}

} // namespace vextil
