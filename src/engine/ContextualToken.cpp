/*
 * Keeps a word as a list of symbols and joins their characters on demand; the methods that change
 * the list also drop the cached text.
 */
#include "engine/ContextualToken.h"

namespace vextil {

std::string ContextualToken::text() const {
    // A miss joins the symbols but does not fill the cache.
    if (cachedText) return *cachedText;
    std::string out;
    for (const auto& s : symbols) out += s.character;
    return out;
}

std::vector<KeyboardLayout> ContextualToken::layouts() const {
    std::vector<KeyboardLayout> out;
    out.reserve(symbols.size());
    for (const auto& s : symbols) out.push_back(s.layout);
    return out;
}

bool ContextualToken::removeLastSymbol() {
    // Calling pop_back on an empty vector is undefined.
    if (symbols.empty()) return false;
    symbols.pop_back();
    cachedText.reset();
    return true;
}

void ContextualToken::append(LayoutSymbol symbol) {
    symbols.push_back(std::move(symbol));
    cachedText.reset();
}

void ContextualToken::clear() {
    symbols.clear();
    cachedText.reset();
}

} // namespace vextil
