/*
 * Handles UTF-8 text in units of user-perceived characters rather than bytes. Decoding goes
 * through one function that moves at least one byte on, so loops end on malformed input too.
 * Counting, cutting and capitalising rest on a list of character boundaries, taken from the code
 * points for simple text and from ICU for the rest. Case mapping treats ASCII and basic Cyrillic
 * directly and hands the whole string to ICU as soon as it meets anything else.
 */
#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace vextil::text {
namespace {

// Decodes one code point at s[i], advancing i; U+FFFD for a malformed sequence.
char32_t decodeAt(std::string_view s, size_t& i) {
    // The caller guarantees that i is below s.size().
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte tells the length; 0 marks a continuation byte in lead position.
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A bad or cut-off sequence uses up one byte only, so the bytes after it are examined afresh:
    // a lone E2 82 gives two U+FFFD.
    if (len == 0 || b >= 0xF8 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte. For D0 96 that is 0x10, and six more bits, 0x16,
    // make 0x416.
    char32_t cp = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point for each length, which rejects overlong forms: C0 80 would decode to
    // 0, below 0x80. Surrogates and values past 0x10FFFF are refused with them.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// A code point that never joins its neighbours into one character: Latin and
// Cyrillic letters, digits, punctuation, without combining marks.
bool isSimple(char32_t cp) {
    // A carriage return is left out because CR LF counts as one character.
    if (cp < 0x300) return cp != '\r';
    // 0x483 to 0x489 are Cyrillic combining marks, which attach to the letter before them.
    if (cp >= 0x400 && cp <= 0x52F) return cp < 0x483 || cp > 0x489;
    return false;
}

bool allSimple(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (!isSimple(decodeAt(s, i))) return false;
    }
    return true;
}

icu::UnicodeString toIcu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromIcu(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Byte offsets where characters begin, plus s.size() at the end.
std::vector<size_t> boundaries(std::string_view s) {
    std::vector<size_t> cuts;
    // In simple text a code point is a character, so ICU is not needed. An empty string gives the
    // single cut 0.
    if (allSimple(s)) {
        for (size_t i = 0; i < s.size();) {
            cuts.push_back(i);
            decodeAt(s, i);
        }
        cuts.push_back(s.size());
        return cuts;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString u = toIcu(s);
    // Without a break iterator, code points stand in for characters.
    if (U_FAILURE(status)) {
        for (size_t i = 0; i < s.size();) {
            cuts.push_back(i);
            decodeAt(s, i);
        }
        cuts.push_back(s.size());
        return cuts;
    }
    it->setText(u);
    // Map UTF-16 offsets back to UTF-8 offsets by walking both in step.
    std::vector<int32_t> utf16Cuts;
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) utf16Cuts.push_back(p);
    size_t byte = 0;
    int32_t unit = 0;
    size_t k = 0;
    // For "e", U+0301 and an emoji, the UTF-16 cuts 0, 2, 4 become the byte cuts 0, 3, 7.
    while (k < utf16Cuts.size()) {
        if (unit == utf16Cuts[k]) {
            cuts.push_back(byte);
            ++k;
            continue;
        }
        if (byte >= s.size()) break;
        char32_t cp = decodeAt(s, byte);
        // Code points above 0xFFFF take two UTF-16 units.
        unit += cp > 0xFFFF ? 2 : 1;
    }
    // Callers rely on the last cut being s.size(), even if the walk stopped before matching it.
    if (cuts.empty() || cuts.back() != s.size()) cuts.push_back(s.size());
    return cuts;
}

// Judges a character by its first code point, so a letter followed by a combining accent still
// passes as a letter. Empty text fails.
template <class Pred>
bool everyCharacter(std::string_view s, Pred pred) {
    if (s.empty()) return false;
    auto cuts = boundaries(s);
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        if (!pred(firstCodePoint(s.substr(cuts[k], cuts[k + 1] - cuts[k])))) return false;
    return true;
}

template <class Pred>
bool anyCodePoint(std::string_view s, Pred pred) {
    for (size_t i = 0; i < s.size();)
        if (pred(decodeAt(s, i))) return true;
    return false;
}

} // namespace

std::u32string toUtf32(std::string_view utf8) {
    std::u32string out;
    // A code point uses at least one byte, so this is enough room.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) out.push_back(decodeAt(utf8, i));
    return out;
}

// Does not check cp, which must be a Unicode scalar value. 0x416 takes the two-byte branch and
// becomes D0 96.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(std::u32string_view utf32) {
    std::string out;
    out.reserve(utf32.size());
    for (char32_t cp : utf32) appendUtf8(out, cp);
    return out;
}

bool isValidUtf8(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        size_t before = i;
        char32_t cp = decodeAt(utf8, i);
        // U+FFFD may also be real text. The real one spans three bytes, while a decoding error
        // advances by one.
        if (cp == 0xFFFD && !(i - before == 3 && utf8.substr(before, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

char32_t firstCodePoint(std::string_view s) {
    if (s.empty()) return 0xFFFD;
    size_t i = 0;
    return decodeAt(s, i);
}

std::vector<std::string> characters(std::string_view s) {
    auto cuts = boundaries(s);
    std::vector<std::string> out;
    out.reserve(cuts.size());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) out.emplace_back(s.substr(cuts[k], cuts[k + 1] - cuts[k]));
    return out;
}

size_t characterCount(std::string_view s) {
    if (s.empty()) return 0;
    if (allSimple(s)) {
        size_t n = 0;
        // Counts the bytes that are not continuation bytes. Malformed text does not get here,
        // since U+FFFD is not simple.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    // There is one more cut than there are characters.
    return boundaries(s).size() - 1;
}

std::string prefix(std::string_view s, size_t count) {
    auto cuts = boundaries(s);
    // With 3 characters there are 4 cuts, so a count of 3 already returns the whole text.
    if (count + 1 >= cuts.size()) return std::string(s);
    return std::string(s.substr(0, cuts[count]));
}

std::string suffix(std::string_view s, size_t count) {
    auto cuts = boundaries(s);
    size_t n = cuts.size() - 1;
    if (count >= n) return std::string(s);
    // With 5 characters and a count of 2 the result starts at cuts[3]; a count of 0 gives an empty
    // string.
    return std::string(s.substr(cuts[n - count]));
}

std::string nfc(std::string_view s) {
    bool ascii = true;
    for (unsigned char c : s) ascii &= c < 0x80;
    // ASCII is already in NFC.
    if (ascii) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString u = toIcu(s);
    if (n->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
    // ICU calls do nothing when handed a failed status, so an error from the check must not carry
    // over.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(u, status);
    // On failure the caller gets the text back unnormalised.
    return U_FAILURE(status) ? std::string(s) : fromIcu(out);
}

std::string toLower(std::string_view s) {
    // Fast path: ASCII and the basic Cyrillic block map one to one.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeAt(s, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        } else if (cp >= 0x410 && cp <= 0x42F) {
            appendUtf8(out, cp + 0x20);
        } else if (cp >= 0x400 && cp <= 0x40F) {
            // The block from 0x400 has its small letters 0x50 higher: 0x401 becomes 0x451.
            appendUtf8(out, cp + 0x50);
        } else if ((cp >= 0x430 && cp <= 0x45F)) {
            appendUtf8(out, cp);
        } else {
            // Drops what was built and maps the whole string again, because ICU's mapping can
            // depend on neighbouring letters. The root locale keeps language-specific rules, such
            // as the Turkish dotless i, out.
            return fromIcu(toIcu(s).toLower(icu::Locale::getRoot()));
        }
    }
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decodeAt(s, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
        } else if (cp >= 0x430 && cp <= 0x44F) {
            appendUtf8(out, cp - 0x20);
        } else if (cp >= 0x450 && cp <= 0x45F) {
            appendUtf8(out, cp - 0x50);
        } else if (cp >= 0x400 && cp <= 0x42F) {
            appendUtf8(out, cp);
        } else {
            // The result may have more characters than the input: "ß" becomes "SS".
            return fromIcu(toIcu(s).toUpper(icu::Locale::getRoot()));
        }
    }
    return out;
}

std::string capitalizeFirst(std::string_view s) {
    auto cuts = boundaries(s);
    // Fewer than two cuts means the text is empty.
    if (cuts.size() < 2) return std::string(s);
    return toUpper(s.substr(0, cuts[1])) + std::string(s.substr(cuts[1]));
}

bool isLetter(char32_t cp) {
    // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test serves both.
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    if (cp >= 0x410 && cp <= 0x44F) return true;
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool isUppercase(char32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

bool isLowercase(char32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
}

bool isWhitespace(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool isDigit(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    // Decimal digits of other scripts count as well.
    return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isAllLetters(std::string_view s) { return everyCharacter(s, isLetter); }
bool hasUppercase(std::string_view s) { return anyCodePoint(s, isUppercase); }
bool hasLowercase(std::string_view s) { return anyCodePoint(s, isLowercase); }

std::string trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!isWhitespace(decodeAt(s, next))) break;
        begin = next;
    }
    // Moves forward, as UTF-8 is decoded from the lead byte; end stays just past the last
    // non-space. For "  a b " begin is 2 and end 5.
    size_t end = begin;
    for (size_t i = begin; i < s.size();) {
        bool space = isWhitespace(decodeAt(s, i));
        if (!space) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

// Returns a view into s, so the text must outlive the result.
std::string_view trimSpacesAndTabs(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A final line break adds no empty line, but blank lines in between are kept: "a\r\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\n' && s[i] != '\r') continue;
        lines.emplace_back(s.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise count as a second break.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < s.size()) lines.emplace_back(s.substr(start));
    return lines;
}

// Removes one mark at most and returns a view into s.
std::string_view stripBOM(std::string_view s) {
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") return s.substr(3);
    return s;
}

} // namespace vextil::text
