#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vextil {

// The 80 character slots of the word tries: a..z are 0..25, а..я 32..63,
// ё..џ 64..78, computed from the first code point of each lower-cased
// character. The hyphen (26) and the apostrophe (27) have slots too, so that
// user words such as "кто-то" and "don't" are found as typed; the base lists
// hold letters only. Everything else (U+0450 included) is outside the alphabet.
class TrieAlphabet {
public:
    static constexpr size_t slotCount = 80;
    static constexpr uint8_t outside = 0xFF;
    static constexpr uint8_t hyphen = 26;
    static constexpr uint8_t apostrophe = 27;

    static constexpr uint8_t index(char32_t lowered) {
        if (lowered >= U'a' && lowered <= U'z') return static_cast<uint8_t>(lowered - U'a');
        if (lowered == U'-') return hyphen;
        if (lowered == U'\'') return apostrophe;
        if (lowered >= 0x430 && lowered <= 0x44F) return static_cast<uint8_t>(lowered - 0x410);
        if (lowered >= 0x451 && lowered <= 0x45F) return static_cast<uint8_t>(lowered - 0x411);
        return outside;
    }

    // The index of every character of the lower-cased text, in order
    // (outside for characters outside the alphabet). Latin and Cyrillic text
    // takes an allocation-free path when `out` has the capacity.
    static void indices(std::string_view text, std::vector<uint8_t>& out);

    // Calls visit(index) per character; stops and answers false as soon as
    // visit answers false. No allocation for Latin and Cyrillic text.
    template <class Visit>
    static bool walk(std::string_view text, Visit&& visit) {
        if (!isSimple(text)) return walkSlow(text, visit);
        for (size_t i = 0; i < text.size();)
            if (!visit(index(lowerSimple(decode(text, i))))) return false;
        return true;
    }

    // The lower-cased text (trie lookups and filters use this form).
    static std::string lowered(std::string_view text);

private:
    // Latin without marks and Cyrillic U+0400..U+045F: one code point is one
    // character and case maps one to one.
    static bool isSimple(std::string_view text);
    static char32_t decode(std::string_view s, size_t& i);
    static constexpr char32_t lowerSimple(char32_t cp) {
        if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
        if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
        if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
        return cp;
    }
    template <class Visit>
    static bool walkSlow(std::string_view text, Visit& visit) {
        std::vector<uint8_t> slots;
        indices(text, slots);
        for (uint8_t slot : slots)
            if (!visit(slot)) return false;
        return true;
    }
};

} // namespace vextil
