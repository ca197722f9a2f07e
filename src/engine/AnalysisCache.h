#pragma once
#include <string>

#include "engine/LRUCache.h"
#include "engine/PrefixAnalysis.h"

namespace vextil {

// What the auto-replacer learnt of one typed prefix: its own analysis, its
// conversion and the conversion's analysis (both in prefix mode).
struct AnalysisEntry {
    PrefixAnalysis originalAnalysis = PrefixAnalysis::TooShort;
    std::string convertedToken;
    PrefixAnalysis convertedAnalysis = PrefixAnalysis::TooShort;
};

// The last typed prefixes, so that each key spares a second lookup and the
// conversion.
class AnalysisCache : public LRUCache<std::string, AnalysisEntry> {
public:
    static constexpr size_t defaultCapacity = 200;
    AnalysisCache() : LRUCache(defaultCapacity) {}
};

} // namespace vextil
