/*
 * Classifies a word by comparing it with its own upper-cased and lower-cased forms, and carries
 * upper case from one word to another, character by character.
 */
#include "engine/CasePattern.h"

#include "core/Text.h"

namespace vextil {
namespace {

bool isUpperCaseCharacter(std::string_view ch) {
    auto cps = text::toUtf32(ch);
    if (cps.size() == 1) return text::isUppercase(cps[0]);
    // A cluster counts as upper case when upper-casing keeps it and it is cased.
    return text::toUpper(ch) == ch && text::toLower(ch) != ch;
}

} // namespace

CasePattern casePattern(std::string_view word) {
    if (word.empty()) return CasePattern::Lowercase;
    // This test comes first, so a lone "A" is Uppercase, not Capitalized.
    if (text::toUpper(word) == word) return CasePattern::Uppercase;
    if (text::toLower(word) == word) return CasePattern::Lowercase;
    auto chars = text::characters(word);
    std::string first = chars.front();
    // The size is in bytes, so a two-byte first letter is cut off whole.
    std::string rest(word.substr(first.size()));
    if (text::toUpper(first) == first && text::toLower(rest) == rest) return CasePattern::Capitalized;
    return CasePattern::Mixed;
}

std::string copyCase(std::string_view source, std::string_view converted) {
    auto from = text::characters(source);
    auto to = text::characters(converted);
    std::string out;
    out.reserve(converted.size());
    for (size_t i = 0; i < to.size(); ++i) {
        // Source "Gh" with converted "при" gives "При": the third character has no counterpart and
        // stays as it is.
        if (i < from.size() && isUpperCaseCharacter(from[i])) out += text::toUpper(to[i]);
        else out += to[i];
    }
    return out;
}

} // namespace vextil
