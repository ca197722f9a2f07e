/*
 * Converts between X keysyms and Unicode code points. Both directions try the Latin-1 range first,
 * where the two numbers are equal, then the legacy table, with the Unicode keysym range as pure
 * arithmetic on a fixed base. Tab, Return and the keypad characters are special cases.
 */
#include "platform/x11/X11Keysyms.h"

#include <algorithm>
#include <unordered_map>

#include "platform/x11/X11KeysymTable.h"

namespace vextil {
namespace {

constexpr uint32_t unicodeKeysymBase = 0x1000000;

// Keys that produce control characters in text fields.
char32_t controlCodePoint(uint32_t keysym) {
    switch (keysym) {
    case 0xff09: return U'\t';      // Tab
    case 0xff0d: return U'\r';      // Return
    case 0xff8d: return U'\r';      // KP_Enter
    case 0xff80: return U' ';       // KP_Space
    default: break;
    }
    // The string follows the keypad keysyms in order: 0xffb0 is index 6, the digit 0.
    if (keysym >= 0xffaa && keysym <= 0xffb9) return U"*+,-./0123456789"[keysym - 0xffaa];
    return 0;
}

} // namespace

char32_t X11Keysyms::codePoint(uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return keysym;
    if (keysym >= unicodeKeysymBase + 0x20 && keysym <= unicodeKeysymBase + 0x10ffff)
        return keysym - unicodeKeysymBase;
    const auto* begin = x11::legacyKeysymTable;
    const auto* end = begin + x11::legacyKeysymTableSize;
    auto it = std::lower_bound(begin, end, keysym,
                               [](const x11::KeysymUnicode& e, uint32_t k) { return e.keysym < k; });
    if (it != end && it->keysym == keysym) return it->codePoint;
    return controlCodePoint(keysym);
}

uint32_t X11Keysyms::keysym(char32_t cp) {
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    // Built once on first use. emplace keeps the first entry, so where several keysyms share a
    // code point the lowest one wins, the table being sorted by keysym.
    static const auto reverse = [] {
        std::unordered_map<char32_t, uint32_t> map;
        for (size_t i = 0; i < x11::legacyKeysymTableSize; ++i)
            map.emplace(x11::legacyKeysymTable[i].codePoint, x11::legacyKeysymTable[i].keysym);
        return map;
    }();
    // A newline also becomes Return, so it comes back from codePoint() as a carriage return.
    if (cp == U'\t') return 0xff09;
    if (cp == U'\r' || cp == U'\n') return 0xff0d;
    auto it = reverse.find(cp);
    if (it != reverse.end()) return it->second;
    return unicodeKeysymBase + cp;
}

} // namespace vextil
