#pragma once
#include <cstdint>

namespace vextil {

// Whether a text begins (or is) a word of English, Russian, both or neither.
enum class PrefixAnalysis : uint8_t {
    TooShort,     // below the length threshold, or the dictionaries are not usable
    OnlyEnglish,
    OnlyRussian,
    Ambiguous,    // found in both languages
    None,         // found in neither
};

} // namespace vextil
