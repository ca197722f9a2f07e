/*
 * Turns text typed in one of two keyboard layouts into what the same keys give in the other. The
 * constructor builds a forward and a reverse character map from one table, and the conversions
 * read them. Plain text is split into runs of letters, which are converted in lower case and then
 * given their case back, and other characters, which are mapped one by one. Recorded symbols are
 * converted singly, each by its own layout and Shift state. The remaining queries tell what a key
 * gives and whether a character belongs to the layouts or needs Shift.
 */
#include "engine/QwertyJcukenLayoutConverter.h"

#include <utility>

#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil {
namespace {

// QWERTY character -> JCUKEN character of the same key, as the desktop's
// layouts place them: XKB "us" and the default Russian "ru" (winkeys), whose
// shifted digits, "/" key (full stop, comma) and backslash key (Shift gives
// "/") differ from other Russian layouts.
constexpr std::pair<char32_t, char32_t> enToRuTable[] = {
    {U'q', U'й'}, {U'w', U'ц'}, {U'e', U'у'}, {U'r', U'к'}, {U't', U'е'}, {U'y', U'н'},
    {U'u', U'г'}, {U'i', U'ш'}, {U'o', U'щ'}, {U'p', U'з'}, {U'a', U'ф'}, {U's', U'ы'},
    {U'd', U'в'}, {U'f', U'а'}, {U'g', U'п'}, {U'h', U'р'}, {U'j', U'о'}, {U'k', U'л'},
    {U'l', U'д'}, {U'z', U'я'}, {U'x', U'ч'}, {U'c', U'с'}, {U'v', U'м'}, {U'b', U'и'},
    {U'n', U'т'}, {U'm', U'ь'}, {U'`', U'ё'}, {U'~', U'Ё'}, {U'[', U'х'}, {U']', U'ъ'},
    {U'{', U'Х'}, {U'}', U'Ъ'}, {U';', U'ж'}, {U':', U'Ж'}, {U'\'', U'э'}, {U'"', U'Э'},
    {U',', U'б'}, {U'<', U'Б'}, {U'.', U'ю'}, {U'>', U'Ю'}, {U'1', U'1'}, {U'!', U'!'},
    {U'2', U'2'}, {U'@', U'"'}, {U'3', U'3'}, {U'#', U'№'}, {U'4', U'4'}, {U'$', U';'},
    {U'5', U'5'}, {U'%', U'%'}, {U'6', U'6'}, {U'^', U':'}, {U'7', U'7'}, {U'&', U'?'},
    {U'8', U'8'}, {U'*', U'*'}, {U'9', U'9'}, {U'(', U'('}, {U'0', U'0'}, {U')', U')'},
    {U'-', U'-'}, {U'_', U'_'}, {U'=', U'='}, {U'+', U'+'}, {U'/', U'.'}, {U'?', U','},
    {U'\\', U'\\'}, {U'|', U'/'},
};
// Each right-hand character occurs once, so the table can be turned round without losing a pair;
// emplace would silently drop a repeated one from ruToEn_. Latin capitals are absent, as are the
// Cyrillic capitals on Latin letter keys, so lookups of letters usually lower them first.
static_assert(std::size(enToRuTable) == 68);

// wasShifted consults these lists only for characters that are neither upper nor lower case, so
// capitals need no entry.
constexpr char32_t enShifted[] = {U'~', U'_', U'+', U'{', U'}', U'|', U':', U'"', U'<', U'>', U'?',
                                  U'!', U'@', U'#', U'$', U'%', U'^', U'&', U'*', U'(', U')'};
// "|" needs Shift on the key beside the left Shift of 102-key keyboards.
constexpr char32_t ruShifted[] = {U'_', U'+', U'|', U',', U'!', U'"', U'№', U';',
                                  U'%', U':', U'?', U'*', U'(', U')', U'/'};

// Applies when an upper-case word converts to a single punctuation character: Ж alone maps to ";"
// in lower case and then to ":" here.
constexpr std::pair<char32_t, char32_t> allCapsPunctuation[] = {
    {U']', U'}'}, {U'[', U'{'}, {U';', U':'}, {U'\'', U'"'}, {U',', U'<'}, {U'.', U'>'}, {U'`', U'~'},
};

// Key name (first character) -> character with Shift, per layout.
constexpr std::pair<char32_t, char32_t> enDigitShift[] = {
    {U'1', U'!'}, {U'2', U'@'}, {U'3', U'#'}, {U'4', U'$'}, {U'5', U'%'},
    {U'6', U'^'}, {U'7', U'&'}, {U'8', U'*'}, {U'9', U'('}, {U'0', U')'},
};
constexpr std::pair<char32_t, char32_t> ruDigitShift[] = {
    {U'1', U'!'}, {U'2', U'"'}, {U'3', U'№'}, {U'4', U';'}, {U'5', U'%'},
    {U'6', U':'}, {U'7', U'?'}, {U'8', U'*'}, {U'9', U'('}, {U'0', U')'},
};
constexpr std::pair<char32_t, char32_t> enPunctuationShift[] = {
    {U'`', U'~'}, {U'-', U'_'}, {U'=', U'+'}, {U'[', U'{'}, {U']', U'}'}, {U'\\', U'|'},
    {U';', U':'}, {U'\'', U'"'}, {U',', U'<'}, {U'.', U'>'}, {U'/', U'?'},
};
// The JCUKEN names of the keys: the "/" key is named "." there.
constexpr std::pair<char32_t, char32_t> ruPunctuationShift[] = {
    {U'ё', U'Ё'}, {U'-', U'_'}, {U'=', U'+'}, {U'х', U'Х'}, {U'ъ', U'Ъ'}, {U'\\', U'/'},
    {U'ж', U'Ж'}, {U'э', U'Э'}, {U'б', U'Б'}, {U'ю', U'Ю'}, {U'.', U','},
};

template <size_t N>
std::optional<char32_t> lookup(const std::pair<char32_t, char32_t> (&table)[N], char32_t key) {
    for (auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<char32_t> find(const std::unordered_map<char32_t, char32_t>& map, char32_t key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// The code point of a character that is exactly one code point.
std::optional<char32_t> singleCodePoint(std::string_view character) {
    auto cps = text::toUtf32(character);
    // Empty text fails here, and so does a letter followed by a combining mark, which is two code
    // points. Callers then treat the character as one without a pair.
    if (cps.size() != 1) return std::nullopt;
    return cps[0];
}

std::string utf8(char32_t cp) {
    std::string s;
    text::appendUtf8(s, cp);
    return s;
}

bool isLineOrSpace(char32_t cp) {
    return text::isWhitespace(cp) || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D ||
           cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Looks at the first code point only, so a letter carrying combining marks still counts as a
// letter and stays in its run.
bool startsWithLetter(std::string_view character) {
    return !character.empty() && text::isLetter(text::firstCodePoint(character));
}

} // namespace

QwertyJcukenLayoutConverter::QwertyJcukenLayoutConverter() {
    for (auto& [en, ru] : enToRuTable) {
        enToRu_.emplace(en, ru);
        ruToEn_.emplace(ru, en);
    }
    enShiftedChars_.insert(std::begin(enShifted), std::end(enShifted));
    ruShiftedChars_.insert(std::begin(ruShifted), std::end(ruShifted));
    for (auto& [code, name] : KeyCodeMapper::keyNames()) {
        auto cp = singleCodePoint(name);
        // A key named by one character with a pair takes the Russian character, so "q" becomes
        // "й"; longer names such as "space" are kept as they are.
        auto ru = cp ? find(enToRu_, *cp) : std::nullopt;
        keycodeToJcuken_.emplace(code, ru ? utf8(*ru) : name);
    }
}

std::optional<char32_t> QwertyJcukenLayoutConverter::toRussian(char32_t c) const { return find(enToRu_, c); }
std::optional<char32_t> QwertyJcukenLayoutConverter::toEnglish(char32_t c) const { return find(ruToEn_, c); }

std::string QwertyJcukenLayoutConverter::convert(const std::vector<LayoutSymbol>& symbols) const {
    std::string result;
    for (const auto& symbol : symbols) {
        // The table is chosen per symbol, so a word typed partly in each layout has every symbol
        // turned to the opposite of its own layout.
        const auto& table = symbol.layout == KeyboardLayout::RuRU ? ruToEn_ : enToRu_;
        // A shifted key converts to the shifted character of the same key in the
        // other layout (Shift+Ж is a colon, Shift+{ is Х), which the pair of the
        // character as typed already names.
        if (symbol.shifted) {
            if (auto cp = singleCodePoint(symbol.character))
                if (auto pair = find(table, *cp)) {
                    result += utf8(*pair);
                    continue;
                }
        }
        // Reached by unshifted symbols and by shifted ones without a pair of their own. A shifted
        // Q is not in the map, so it goes to "q", then "й", and is raised to "Й" at the end.
        std::string lowered = text::toLower(symbol.character);
        std::string converted = lowered;
        if (!lowered.empty()) {
            auto first = text::characters(lowered).front();
            if (auto cp = singleCodePoint(first))
                if (auto pair = find(table, *cp)) converted = utf8(*pair);
        }
        // Case follows the recorded Shift flag alone: a capital recorded as unshifted comes out in
        // lower case.
        result += symbol.shifted ? text::toUpper(converted) : converted;
    }
    return result;
}

bool QwertyJcukenLayoutConverter::isRussianText(std::string_view input) const {
    int qwerty = 0, jcuken = 0;
    for (const auto& ch : text::characters(input)) {
        std::string probe = startsWithLetter(ch) ? text::toLower(ch) : ch;
        auto cp = singleCodePoint(probe);
        if (!cp) continue;
        // Characters found in both maps, such as digits and the comma, count as QWERTY because
        // that map is asked first. "привет," scores 6 to 1 and is Russian; "ghbdtn" scores 0 to 6
        // and is not.
        if (enToRu_.count(*cp)) ++qwerty;
        else if (ruToEn_.count(*cp)) ++jcuken;
    }
    return jcuken >= qwerty;
}

std::string QwertyJcukenLayoutConverter::convert(std::string_view input) const {
    return convert(input, isRussianText(input));
}

std::string QwertyJcukenLayoutConverter::convert(std::string_view input, bool fromRussian) const {
    const auto& table = fromRussian ? ruToEn_ : enToRu_;
    std::string result, run;
    for (const auto& ch : text::characters(input)) {
        // A character that is not a letter ends the run even when its key gives a letter in the
        // other layout. In ",scnhj" the comma becomes "б" on its own and the run "scnhj" becomes
        // "ыстро", which together make "быстро".
        if (startsWithLetter(ch)) {
            run += ch;
            continue;
        }
        // The pending run must be written before the current character, or the output would change
        // order: "ytn?" gives "нет" and then ",".
        if (!run.empty()) {
            result += convertWord(run, fromRussian);
            run.clear();
        }
        auto cp = singleCodePoint(ch);
        auto pair = cp ? find(table, *cp) : std::nullopt;
        result += pair ? utf8(*pair) : ch;
    }
    // A run at the end of the text has no following character to flush it.
    if (!run.empty()) result += convertWord(run, fromRussian);
    return result;
}

std::string QwertyJcukenLayoutConverter::mapLowered(std::string_view lowered, bool fromRussian) const {
    const auto& table = fromRussian ? ruToEn_ : enToRu_;
    std::string out;
    out.reserve(lowered.size() + 8);
    // Code points without a pair pass through unchanged, so nothing typed is lost.
    for (char32_t cp : text::toUtf32(lowered)) text::appendUtf8(out, find(table, cp).value_or(cp));
    return out;
}

std::string QwertyJcukenLayoutConverter::convertWord(std::string_view word, bool fromRussian) const {
    // The pattern is read from the word as typed, because the next step lowers it and the case
    // would be gone.
    const CasePattern pattern = casePattern(word);
    std::string converted = mapLowered(text::toLower(word), fromRussian);
    bool hasLetter = false;
    for (char32_t cp : text::toUtf32(word)) hasLetter |= text::isLetter(cp);
    // This method is public and may receive text without letters, for which a case pattern has no
    // meaning; the mapped text is returned as it is.
    if (!hasLetter) return converted;
    switch (pattern) {
    case CasePattern::Lowercase: return converted;
    case CasePattern::Uppercase: {
        if (text::characterCount(converted) == 1)
            if (auto cp = singleCodePoint(converted))
                if (auto punct = lookup(allCapsPunctuation, *cp)) return utf8(*punct);
        // Upper-casing leaves punctuation alone, as Caps Lock does, so "ЖУК" becomes ";ER" while
        // "GHBDTN" becomes "ПРИВЕТ".
        return text::toUpper(converted);
    }
    case CasePattern::Capitalized: return keepShiftedKeys(word, text::capitalizeFirst(converted), fromRussian);
    case CasePattern::Mixed: return keepShiftedKeys(word, copyCase(word, converted), fromRussian);
    }
    return converted;
}

std::string QwertyJcukenLayoutConverter::keepShiftedKeys(std::string_view word, std::string cased,
                                                         bool fromRussian) const {
    // A capital here was typed with Shift (not Caps Lock: the word is not all
    // capitals), and Shift on a key such as Э gives '"', not the upper case of
    // its unshifted "'".
    const auto& table = fromRussian ? ruToEn_ : enToRu_;
    auto from = text::characters(word);
    auto to = text::characters(cased);
    // Characters are paired by position below, so texts of different length cannot be matched and
    // the cased text is returned unchanged.
    if (from.size() != to.size()) return cased;
    std::string out;
    out.reserve(cased.size());
    for (size_t i = 0; i < to.size(); ++i) {
        auto cp = singleCodePoint(from[i]);
        // Only capitals with a pair of their own are replaced. In "Жук" the Ж gives ":" instead of
        // ";", while the П of "Привет" has no pair and keeps the cased "G".
        auto pair = cp && text::isUppercase(*cp) ? find(table, *cp) : std::nullopt;
        out += pair ? utf8(*pair) : to[i];
    }
    return out;
}

std::optional<std::string> QwertyJcukenLayoutConverter::character(uint16_t keyCode, bool isRussian, bool shift,
                                                                   bool capsLock) const {
    const auto& names = isRussian ? keycodeToJcuken_ : KeyCodeMapper::keyNames();
    auto it = names.find(keyCode);
    if (it == names.end()) return std::nullopt;
    const std::string& name = it->second;
    if (name.empty()) return name;
    const char32_t first = text::firstCodePoint(name);
    // Digits and punctuation are tried before the letter rule: Shift on "2" gives "@" in English
    // and a double quote in Russian. A name found in neither table falls through to the case
    // handling below.
    if (shift) {
        auto shifted = isRussian ? lookup(ruDigitShift, first) : lookup(enDigitShift, first);
        if (!shifted) shifted = isRussian ? lookup(ruPunctuationShift, first) : lookup(enPunctuationShift, first);
        if (shifted) return utf8(*shifted);
    }
    // For the names left over, Shift and Caps Lock cancel each other, and with neither on the name
    // stays as it is. With exactly one of them on, "q" becomes "Q".
    if (shift == capsLock) return name;
    return text::isLetter(first) ? text::toUpper(name) : name;
}

bool QwertyJcukenLayoutConverter::isLayoutCharacter(std::string_view character) const {
    if (character.empty()) return false;
    const char32_t first = text::firstCodePoint(character);
    // Letters are accepted before the maps are asked, because the maps lack capitals such as Q.
    if (text::isLetter(first)) return true;
    if (isLineOrSpace(first)) return false;
    auto cp = singleCodePoint(character);
    return cp && (enToRu_.count(*cp) || ruToEn_.count(*cp));
}

bool QwertyJcukenLayoutConverter::wasShifted(std::string_view character, KeyboardLayout layout) const {
    if (character.empty()) return false;
    const char32_t first = text::firstCodePoint(character);
    // Case settles letters in both layouts, so the layout matters only for the other characters:
    // ";" needs Shift in RuRU but not in EnUS, and "@" the reverse.
    if (text::isUppercase(first)) return true;
    if (text::isLowercase(first)) return false;
    auto cp = singleCodePoint(character);
    if (!cp) return false;
    return layout == KeyboardLayout::RuRU ? ruShiftedChars_.count(*cp) != 0 : enShiftedChars_.count(*cp) != 0;
}

} // namespace vextil
