/*
 * Classifies words against small in-memory English, Russian and user sets. The analyses lower-case
 * the text, pick the languages to try from its first character, then look for a whole word or a
 * prefix. The direct layout queries skip that choice and consult only the built-in list.
 */
#include "fakes/FakeDictionary.h"

#include "core/Text.h"
#include "engine/DictionaryManager.h"

namespace vextil::fakes {

FakeDictionary::FakeDictionary(std::vector<std::string> english, std::vector<std::string> russian) {
    for (auto& w : english) english_.insert(text::toLower(w));
    for (auto& w : russian) russian_.insert(text::toLower(w));
}

bool FakeDictionary::contains(const std::set<std::string>& words, const std::string& w, bool prefixMode) {
    if (!prefixMode) return words.count(w) != 0;
    // Words that start with w sort together from w onward, so checking the first one not below it
    // is enough: with "hello" in the set, "hel" lands on it and matches, "hex" runs off the end.
    auto it = words.lower_bound(w);
    return it != words.end() && it->compare(0, w.size(), w) == 0;
}

PrefixAnalysis FakeDictionary::analyze(std::string_view text, bool prefixMode) const {
    ++analyses;
    size_t n = text::characterCount(text);
    // Unloaded dictionaries also answer TooShort. "he" is too short as a prefix but is looked up
    // as a complete word.
    if (!loaded_ || n < (prefixMode ? 3u : 1u)) return PrefixAnalysis::TooShort;
    std::string w = text::toLower(text);
    char32_t first = text::firstCodePoint(w);
    // Tested after lower-casing, so lower-case ranges suffice. Text starting with a digit falls in
    // neither range and is tried in both languages.
    bool testEn = !(first >= 0x430 && first <= 0x45F);
    bool testRu = !(first >= 'a' && first <= 'z');
    // User words share one set, so one counts for a language only when detectLanguage assigns the
    // text to it.
    bool en = testEn && (contains(english_, w, prefixMode) ||
                         (DictionaryManager::detectLanguage(w) == KeyboardLayout::EnUS && contains(userWords_, w, prefixMode)));
    bool ru = testRu && (contains(russian_, w, prefixMode) ||
                         (DictionaryManager::detectLanguage(w) == KeyboardLayout::RuRU && contains(userWords_, w, prefixMode)));
    if (en && ru) return PrefixAnalysis::Ambiguous;
    if (en) return PrefixAnalysis::OnlyEnglish;
    if (ru) return PrefixAnalysis::OnlyRussian;
    return PrefixAnalysis::None;
}

PrefixAnalysis FakeDictionary::analyzePrefix(std::string_view text) const { return analyze(text, true); }
PrefixAnalysis FakeDictionary::analyzeCompleteWord(std::string_view text) const { return analyze(text, false); }

bool FakeDictionary::hasPrefix(std::string_view text, KeyboardLayout layout) const {
    std::string w = text::toLower(text);
    // Any layout other than RuRU reads the English list. Neither user words nor the loaded flag
    // matter here.
    return contains(layout == KeyboardLayout::RuRU ? russian_ : english_, w, true);
}

bool FakeDictionary::isCompleteWord(std::string_view text, KeyboardLayout layout) const {
    std::string w = text::toLower(text);
    return contains(layout == KeyboardLayout::RuRU ? russian_ : english_, w, false);
}

void FakeDictionary::addUserWord(std::string_view word) { userWords_.insert(text::toLower(word)); }

} // namespace vextil::fakes
