#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/KeyValueStoreProtocol.h"
#include "model/SymbolReplacement.h"

namespace vextil {

class NotificationCenter;

// Trigger text to replacement text, as the keyboard hub looks typed words up.
using SymbolMappings = std::unordered_map<std::string, std::string>;

// Posted after the symbol pairs were saved or seeded; userInfo
// {symbolMappingsKey: SymbolMappings}.
inline constexpr const char* symbolReplacementsDidChangeNotification = "symbolReplacementsDidChange";
inline constexpr const char* symbolMappingsKey = "symbolMappings";

// The trigger index of a list of pairs: symbol and replacement trimmed of
// spaces and tabs; blank ones give nothing; the symbol splits at spaces into
// triggers; a trigger in several pairs maps to the last of them.
SymbolMappings buildSymbolMappings(const std::vector<SymbolReplacement>& replacements);

// The index of the stored pairs; empty when nothing is stored. Of a list with
// some unreadable records, the readable ones count.
SymbolMappings loadSymbolMappings(const KeyValueStoreProtocol& defaults);

// First-run seeding at start-up: when nothing at all is stored under
// "symbolReplacements", store the default pairs and announce their index on
// center. Anything stored, even an empty or unreadable list, is left alone, so
// pairs the user deleted stay deleted.
void ensureSymbolReplacements(KeyValueStoreProtocol& defaults, NotificationCenter& center);

void postSymbolMappings(NotificationCenter& center, const SymbolMappings& mappings);

} // namespace vextil
