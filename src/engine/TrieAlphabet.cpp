/*
 * Turns text into trie slots along two paths. Text made of ASCII and basic Cyrillic is decoded and
 * lower-cased one code point at a time; the rest is lower-cased and split into characters first.
 */
#include "engine/TrieAlphabet.h"

#include "core/Text.h"

namespace vextil {

bool TrieAlphabet::isSimple(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = decode(text, i);
        if (cp < 0x80) {
            // CR LF is one character, which reading by code point would split in two.
            if (cp == '\r') return false;
            continue;
        }
        if (cp < 0x400 || cp > 0x45F) return false;
    }
    return true;
}

char32_t TrieAlphabet::decode(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // Only two-byte sequences can be simple; anything else sends the text
    // down the general path, which validates it.
    if ((b & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
        // The bytes D0 B0 give 0x10 << 6 | 0x30 = 0x430.
        char32_t cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        // An overlong pair such as C1 81 would decode to 0x41, so it becomes 0xFFFD and fails
        // isSimple.
        return cp >= 0x80 ? cp : 0xFFFD;
    }
    ++i;
    return 0xFFFD;
}

void TrieAlphabet::indices(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    if (isSimple(text)) {
        for (size_t i = 0; i < text.size();) out.push_back(index(lowerSimple(decode(text, i))));
        return;
    }
    for (const auto& ch : text::characters(text::toLower(text))) out.push_back(index(text::firstCodePoint(ch)));
}

std::string TrieAlphabet::lowered(std::string_view text) { return text::toLower(text); }

} // namespace vextil
