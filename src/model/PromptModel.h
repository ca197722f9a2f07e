#pragma once
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"

namespace vextil {

// Posted (no payload) after the prompt list under "customPrompts" was saved.
inline constexpr const char* promptsDidChangeNotification = "promptsDidChange";

// One of the user's AI prompts.
struct PromptModel {
    static constexpr const char* defaultModel = "gpt-5-mini";

    Uuid id;
    std::string title;
    std::string content;  // the template sent with the selected text
    std::string hotkey;   // hotkey text; empty = none
    std::string model;

    PromptModel(Uuid id, std::string title, std::string content, std::string hotkey, std::string model)
        : id(id), title(std::move(title)), content(std::move(content)), hotkey(std::move(hotkey)),
          model(std::move(model)) {}
    // A new prompt with a fresh id.
    PromptModel(std::string title, std::string content, std::string hotkey, std::string model)
        : PromptModel(Uuid::random(), std::move(title), std::move(content), std::move(hotkey), std::move(model)) {}

    // All five written; "id" and "title" required; missing or null "content" and
    // "hotkey" read as empty, a missing or null "model" as defaultModel.
    nlohmann::json toJson() const;
    static std::optional<PromptModel> fromJson(const nlohmann::json& j);

    friend bool operator==(const PromptModel&, const PromptModel&) = default;
};

} // namespace vextil

// Hashes by id alone, so an edited prompt stays in its bucket.
template <>
struct std::hash<vextil::PromptModel> {
    size_t operator()(const vextil::PromptModel& p) const noexcept { return std::hash<vextil::Uuid>{}(p.id); }
};
