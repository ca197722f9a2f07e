#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"

namespace vextil {

// A symbol auto-replacement pair.
struct SymbolReplacement {
    Uuid id;
    std::string symbol;       // one or more trigger sequences separated by spaces
    std::string replacement;  // typed in place of a trigger; "|" marks the caret

    SymbolReplacement(Uuid id, std::string symbol, std::string replacement)
        : id(id), symbol(std::move(symbol)), replacement(std::move(replacement)) {}

    // {"id", "symbol", "replacement"}, all three required.
    nlohmann::json toJson() const;
    static std::optional<SymbolReplacement> fromJson(const nlohmann::json& j);

    // Identity, not content.
    friend bool operator==(const SymbolReplacement& a, const SymbolReplacement& b) { return a.id == b.id; }
};

} // namespace vextil
