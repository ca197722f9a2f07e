#pragma once
#include <cstddef>
#include <functional>
#include <optional>

#include "model/PromptModel.h"

namespace vextil {

// What the prompt editor was opened for: an existing prompt, or a new one.
struct PromptNavigationItem {
    std::optional<PromptModel> prompt;  // none: a new prompt

    static PromptNavigationItem edit(PromptModel p) { return {std::move(p)}; }
    static PromptNavigationItem makeNew() { return {std::nullopt}; }
    bool isNew() const { return !prompt.has_value(); }

    // Two new items are equal; two edits when their prompts are equal in every field.
    friend bool operator==(const PromptNavigationItem&, const PromptNavigationItem&) = default;
};

} // namespace vextil

// The case, then for an edit the prompt's id.
template <>
struct std::hash<vextil::PromptNavigationItem> {
    size_t operator()(const vextil::PromptNavigationItem& item) const noexcept {
        size_t h = item.isNew() ? 1 : 0;
        if (item.prompt) h = h * 31 + std::hash<vextil::Uuid>{}(item.prompt->id);
        return h;
    }
};
