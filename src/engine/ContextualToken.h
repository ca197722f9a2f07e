#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/LayoutSymbol.h"

namespace vextil {

// The word being typed: each character with the layout it was typed in and
// whether Shift was in effect.
struct ContextualToken {
    std::vector<LayoutSymbol> symbols;
    // Text cache of the symbols; every change of symbols clears it.
    std::optional<std::string> cachedText;

    // The token text: the cache when present, else the joined characters.
    std::string text() const;
    std::vector<KeyboardLayout> layouts() const;
    bool removeLastSymbol();
    void append(LayoutSymbol symbol);
    void clear();
    bool empty() const { return symbols.empty(); }
    size_t size() const { return symbols.size(); }
};

} // namespace vextil
