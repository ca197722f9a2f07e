/*
 * Turns the stored symbol pairs into a lookup from trigger to replacement text and announces that
 * lookup through the notification center. Loading decodes the stored bytes and hands the readable
 * records to the index builder. The start-up seeding stores the default pairs and then loads them
 * back, so what it announces comes from the store itself.
 */
#include "keyboard/SymbolMappingLoader.h"

#include <any>

#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "keyboard/SymbolReplacementStore.h"
#include "model/RecordListCodec.h"
#include "model/SettingsKeys.h"

namespace vextil {
SymbolMappings buildSymbolMappings(const std::vector<SymbolReplacement>& replacements) {
    SymbolMappings index;
    index.reserve(replacements.size() * 2);
    for (const auto& pair : replacements) {
        // Spaces and tabs only: a line break in a replacement is meant.
        std::string_view symbol = text::trimSpacesAndTabs(pair.symbol);
        std::string_view replacement = text::trimSpacesAndTabs(pair.replacement);
        // Checked after trimming, so a pair of blanks never creates a trigger or an empty
        // replacement.
        if (symbol.empty() || replacement.empty()) continue;
        size_t start = 0;
        while (start < symbol.size()) {
            size_t end = symbol.find(' ', start);
            if (end == std::string_view::npos) end = symbol.size();
            // Two spaces in a row give an empty piece, which is skipped. The symbol ">> -> =>"
            // yields three keys with the same replacement, and assigning through [] lets a later
            // pair overwrite an earlier one.
            if (end > start) index[std::string(symbol.substr(start, end - start))] = std::string(replacement);
            start = end + 1;
        }
    }
    return index;
}

SymbolMappings loadSymbolMappings(const KeyValueStoreProtocol& defaults) {
    auto bytes = defaults.data(SettingsKeys::symbolReplacements);
    if (!bytes) return {};
    return buildSymbolMappings(decodeRecordList<SymbolReplacement>(*bytes).records);
}

void ensureSymbolReplacements(KeyValueStoreProtocol& defaults, NotificationCenter& center) {
    if (defaults.object(SettingsKeys::symbolReplacements)) return;
    defaults.set(SettingsKeys::symbolReplacements,
                 encodeRecordList(SymbolReplacementStore::defaultReplacements()));
    postSymbolMappings(center, loadSymbolMappings(defaults));
}

void postSymbolMappings(NotificationCenter& center, const SymbolMappings& mappings) {
    // The map is copied into the any, so the notification does not refer to the caller's map.
    center.post(symbolReplacementsDidChangeNotification, {{symbolMappingsKey, std::any(mappings)}});
}

} // namespace vextil
