/*
 * Works out in advance which words of one to three letters are to be replaced by their conversion
 * to the other layout. shortWords picks the candidates, fill judges each one by dictionary lookups
 * into a map the caller owns, and publish swaps that map in whole. A build must take its number
 * from beginBuild first, since publish refuses it once a newer build has begun.
 */
#include "engine/ShortWordCache.h"

#include "core/Text.h"

namespace vextil {

std::optional<ShortTokenEntry> ShortWordCache::find(const std::string& word) const {
    auto it = entries_.find(word);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool ShortWordCache::publish(uint64_t generation, ShortTokenMap entries) {
    if (generation != buildGeneration_) return false;
    entries_ = std::move(entries);
    ready_ = true;
    return true;
}

namespace {
bool isShortWord(const std::string& w) {
    auto n = text::characterCount(w);
    return n >= 1 && n <= ShortWordCache::maxLength && text::isAllLetters(w);
}
} // namespace

std::vector<std::string> ShortWordCache::shortWords(std::string_view listText) {
    std::vector<std::string> out;
    for (const auto& line : text::splitLines(text::stripBOM(listText))) {
        // Three code points take at most 12 bytes in UTF-8, so the limit of 14 leaves 2 spare.
        if (line.size() > 4 * maxLength + 2) continue;  // cheap reject before the Unicode work
        auto w = text::toLower(text::trimSpacesAndTabs(line));
        if (isShortWord(w)) out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::string> ShortWordCache::shortWords(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const auto& w : words)
        if (isShortWord(w)) out.push_back(w);
    return out;
}

void ShortWordCache::fill(const std::vector<std::string>& words, std::optional<KeyboardLayout> target,
                          const DictionaryManagerProtocol& dictionaries, const LayoutConverter& converter,
                          ShortTokenMap& into) {
    for (const auto& w : words) {
        // Any answer but None keeps the word, including TooShort from unusable dictionaries.
        if (dictionaries.analyzeCompleteWord(w) != PrefixAnalysis::None) {
            into[w] = ShortTokenEntry::noReplacement();
            continue;
        }
        std::string c = converter.convert(std::string_view(w));
        PrefixAnalysis ca = dictionaries.analyzeCompleteWord(c);
        std::optional<KeyboardLayout> layout;
        if (target) {
            // With a fixed target, a conversion that is Ambiguous or belongs to the other language
            // gives no replacement.
            PrefixAnalysis expected =
                *target == KeyboardLayout::RuRU ? PrefixAnalysis::OnlyRussian : PrefixAnalysis::OnlyEnglish;
            if (ca == expected) layout = target;
        } else if (ca == PrefixAnalysis::OnlyEnglish) {
            layout = KeyboardLayout::EnUS;
        } else if (ca == PrefixAnalysis::OnlyRussian) {
            layout = KeyboardLayout::RuRU;
        }
        // Refusals are stored too, so find can tell a judged word from an unknown one.
        into[w] = layout ? ShortTokenEntry{true, c, layout} : ShortTokenEntry::noReplacement();
    }
}

} // namespace vextil
